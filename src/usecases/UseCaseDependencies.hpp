/*
 * Groups the collaborators of the player, game and utils use cases into three holder classes, each
 * member built on first read by the factory named in its LazyMember type and kept afterwards. The
 * player and game holders have setters for their services and preference data, so tests can inject
 * them before the first read. Every holder keeps its own DomainUseCaseMapper and PreferenceData
 * members, and none has a setter for the mapper. Only the player holder takes a value at
 * construction: the game use case it is handed.
 */
#pragma once

#include <memory>

#include "core/LazyMember.hpp"
#include "manager/PreferenceData.hpp"
#include "services/EmailService.hpp"
#include "services/GameService.hpp"
#include "services/LogInService.hpp"
#include "services/SignUpService.hpp"
#include "services/UtilsService.hpp"
#include "usecases/DomainUseCaseMapper.hpp"

namespace tavren {

// A forward declaration is enough, since the holder stores GameUseCase only through a shared_ptr.
class GameUseCase;

/// Members made on first read and kept; each may be assigned first (tests
/// inject services or network layers this way).
class PlayerUseCaseDependencies {
 public:
  // The game use case is the one member that is not lazy: it is stored as given, with no null
  // check, and cannot be replaced later.
  explicit PlayerUseCaseDependencies(std::shared_ptr<GameUseCase> gameUseCase) : gameUseCase_(std::move(gameUseCase)) {}

  std::shared_ptr<LogInServiceDataSource> logInService() { return logInService_.get(); }
  void setLogInService(std::shared_ptr<LogInServiceDataSource> s) { logInService_.set(std::move(s)); }
  std::shared_ptr<SignUpService> signUpService() { return signUpService_.get(); }
  void setSignUpService(std::shared_ptr<SignUpService> s) { signUpService_.set(std::move(s)); }
  std::shared_ptr<EmailServiceDataSource> emailService() { return emailService_.get(); }
  void setEmailService(std::shared_ptr<EmailServiceDataSource> s) { emailService_.set(std::move(s)); }
  std::shared_ptr<DomainUseCaseMapper> domainUseCaseMapper() { return domainUseCaseMapper_.get(); }
  std::shared_ptr<PreferenceData> preferenceData() { return preferenceData_.get(); }
  void setPreferenceData(std::shared_ptr<PreferenceData> p) { preferenceData_.set(std::move(p)); }
  // Returns a const reference, so reading it does not touch the reference count.
  const std::shared_ptr<GameUseCase>& gameUseCase() const { return gameUseCase_; }

 private:
  // The log-in and email members use the sharedLogInService and sharedEmailService factories,
  // while every other lazy member here uses makeNew for its own type.
  LazyMember<LogInServiceDataSource, &sharedLogInService> logInService_;
  LazyMember<SignUpService, &makeNew<SignUpService>> signUpService_;
  LazyMember<EmailServiceDataSource, &sharedEmailService> emailService_;
  LazyMember<DomainUseCaseMapper, &makeNew<DomainUseCaseMapper>> domainUseCaseMapper_;
  LazyMember<PreferenceData, &makeNew<PreferenceData>> preferenceData_;
  std::shared_ptr<GameUseCase> gameUseCase_;
};

class GameUseCaseDependencies {
 public:
  std::shared_ptr<GameService> gameService() { return gameService_.get(); }
  void setGameService(std::shared_ptr<GameService> s) { gameService_.set(std::move(s)); }
  std::shared_ptr<DomainUseCaseMapper> domainUseCaseMapper() { return domainUseCaseMapper_.get(); }
  std::shared_ptr<PreferenceData> preferenceData() { return preferenceData_.get(); }
  void setPreferenceData(std::shared_ptr<PreferenceData> p) { preferenceData_.set(std::move(p)); }

 private:
  LazyMember<GameService, &makeNew<GameService>> gameService_;
  LazyMember<DomainUseCaseMapper, &makeNew<DomainUseCaseMapper>> domainUseCaseMapper_;
  LazyMember<PreferenceData, &makeNew<PreferenceData>> preferenceData_;
};

class UtilsUseCaseDependencies {
 public:
  std::shared_ptr<UtilsService> utilsService() { return utilsService_.get(); }
  void setUtilsService(std::shared_ptr<UtilsService> s) { utilsService_.set(std::move(s)); }
  std::shared_ptr<DomainUseCaseMapper> domainUseCaseMapper() { return domainUseCaseMapper_.get(); }
  // Unlike the other two holders, the utils holder offers no setter for preference data, so it
  // always comes from its factory.
  std::shared_ptr<PreferenceData> preferenceData() { return preferenceData_.get(); }

 private:
  LazyMember<UtilsService, &makeNew<UtilsService>> utilsService_;
  LazyMember<DomainUseCaseMapper, &makeNew<DomainUseCaseMapper>> domainUseCaseMapper_;
  LazyMember<PreferenceData, &makeNew<PreferenceData>> preferenceData_;
};

}  // namespace tavren
