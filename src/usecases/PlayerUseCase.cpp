/*
 * Carries out a player's log-in, sign-up, log-out and e-mail check for a host. Each service answer
 * goes to a handler that logs and updates the stored credentials and the userInformation and
 * islogin observables. The handler then hands the host's callback an inner closure, which either
 * performs the last success step or throws the mapped PlayerUseCaseError. A successful log-in also
 * queues a reload of the first game page on the games use case. A successful sign-up goes on to a
 * log-in, and that log-in answers the host.
 */
#include "tavren/usecases/PlayerUseCase.hpp"

#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/LazyMember.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "tavren/usecases/GameUseCase.hpp"
#include "usecases/UseCaseAccess.hpp"
#include "usecases/UseCaseDependencies.hpp"

namespace tavren {
namespace {

constexpr const char* kLogInFunction = "logIn(email:password:result:)";
constexpr const char* kSignUpFunction = "signUp(userEntity:result:)";
constexpr const char* kVerifyEmailFunction = "verifyEmail(result:)";

std::shared_ptr<Observable<std::optional<Player>>> noPlayer() {
  return Observable<std::optional<Player>>::make(std::nullopt);
}

std::shared_ptr<Observable<bool>> loggedOut() { return Observable<bool>::make(false); }

// Hands the inner closure to the host for the duration of the call.
void answer(const ResultCallback& result, const std::function<void()>& inner) {
  // With no callback, the inner closure never runs, so after a log-in islogin is not set to true.
  if (result) result(inner);
}

// The failure's inner closure: maps the service error on every call and
// throws the resulting PlayerUseCaseError.
template <class ServiceErrorType>
std::function<void()> throwPlayerUseCaseError(std::shared_ptr<PlayerUseCase> self, ServiceErrorType error) {
  // Nothing is thrown until the host calls the closure; each call maps and throws anew.
  return [self = std::move(self), error = std::move(error)] {
    throw UseCaseAccess::dependencies(*self).domainUseCaseMapper()->map(error);
  };
}

// One main-queue task that asks the games use case (if any) for page 1.
void postRefreshGameListAfterLogIn(std::shared_ptr<PlayerUseCase> self) {
  // The reload is posted rather than run at once, so it starts after the handler and the host's
  // callback have returned.
  platform::MainQueue::main().async([self = std::move(self)] {
    if (const auto& games = UseCaseAccess::dependencies(*self).gameUseCase()) games->getGameList();
  });
}

}  // namespace

// Wrapped in a shared_ptr at creation, which the handlers' shared_from_this calls need.
std::shared_ptr<PlayerUseCase> UseCaseAccess::makePlayerUseCase(std::shared_ptr<GameUseCase> gameUseCase) {
  return std::shared_ptr<PlayerUseCase>(new PlayerUseCase(std::move(gameUseCase)));
}

struct PlayerUseCase::Observables {
  LazyMember<Observable<std::optional<Player>>, &noPlayer> userInformation;
  LazyMember<Observable<bool>, &loggedOut> islogin;
};

PlayerUseCase::PlayerUseCase(std::shared_ptr<GameUseCase> gameUseCase)
    : observables_(std::make_unique<Observables>()),
      dependencies_(std::make_unique<PlayerUseCaseDependencies>(std::move(gameUseCase))) {}

PlayerUseCase::~PlayerUseCase() = default;

std::shared_ptr<Observable<std::optional<Player>>> PlayerUseCase::userInformation() const {
  return observables_->userInformation.get();
}

void PlayerUseCase::setUserInformation(std::shared_ptr<Observable<std::optional<Player>>> userInformation) {
  observables_->userInformation.set(std::move(userInformation));
}

std::shared_ptr<Observable<bool>> PlayerUseCase::islogin() { return observables_->islogin.get(); }

void PlayerUseCase::setIslogin(std::shared_ptr<Observable<bool>> islogin) {
  observables_->islogin.set(std::move(islogin));
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the public signature takes the texts by value
void PlayerUseCase::logIn(std::string email, std::string password, ResultCallback result) {
  auto service = dependencies_->logInService();
  // Runs on the main queue, or at once when the request cannot be built.
  auto handleLogInResult = [self = shared_from_this(), password,
                            result = std::move(result)](const LogInServiceDataSource::LogInResult& outcome) {
    if (outcome.isFailure()) {
      self->logError(outcome.error().describe(), kLogInFunction, 87);
      answer(result, throwPlayerUseCaseError(self, outcome.error()));
      return;
    }
    const LogInEntity& entity = outcome.value();
    const std::optional<Player>& player = entity.player();
    // With no player in the answer, the e-mail and identifier are saved as absent; the token comes
    // from the answer.
    self->dependencies_->preferenceData()->saveCredentials(player ? player->email() : std::nullopt, password,
                                                           entity.token(),
                                                           player ? player->identifier() : std::nullopt);
    self->userInformation()->setValue(player);
    self->logDebug("Login Success", kLogInFunction, 81);

    // islogin turns true only when the host calls this closure.
    const std::function<void()> markLoggedIn = [self] { self->islogin()->setValue(true); };
    // Whether the host's callback returns or throws, the game reload is queued once, and a thrown
    // exception is passed on to whoever ran this handler.
    try {
      answer(result, markLoggedIn);
    } catch (...) {
      // The refresh does not depend on the host's callback; its exception goes on.
      postRefreshGameListAfterLogIn(self);
      throw;
    }
    postRefreshGameListAfterLogIn(self);
  };
  service->logIn(email, password, std::move(handleLogInResult));
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the public signature takes the entity by value
void PlayerUseCase::signUp(std::optional<SignUpEntity> userEntity, ResultCallback result) {
  auto service = dependencies_->signUpService();
  // The entity is copied in so its e-mail and password can drive the log-in that follows a
  // success.
  auto handleSignUpResult = [self = shared_from_this(), entity = userEntity,
                             result = std::move(result)](const SignUpServiceDataSource::SignUpResult& outcome) {
    if (outcome.isFailure()) {
      self->logError(outcome.error().describe(), kSignUpFunction, 106);
      answer(result, throwPlayerUseCaseError(self, outcome.error()));
      return;
    }
    self->logDebug("Sign Up Success", kSignUpFunction, 101);
    // The log-in that follows answers `result`.
    self->logIn(entity ? entity->email().value_or("") : std::string(),
                entity ? entity->password().value_or("") : std::string(), result);
  };
  service->signUp(userEntity, std::move(handleSignUpResult));
}

void PlayerUseCase::logOut() {
  // userInformation is replaced by a new observable rather than set, so anyone still holding the
  // old one keeps seeing the last player.
  setUserInformation(noPlayer());
  islogin()->setValue(false);
  if (const auto& games = dependencies_->gameUseCase()) {
    // The games list observable is likewise replaced by a new empty one rather than updated.
    games->setGameList(Observable<GameListValue>::make(GameListValue::success(std::nullopt)));
  }
  dependencies_->preferenceData()->removeCredentials();
}

std::string PlayerUseCase::getToken() { return dependencies_->preferenceData()->getToken(); }

std::string PlayerUseCase::getPassword() { return dependencies_->preferenceData()->getPassword(); }

std::string PlayerUseCase::getEmail() { return dependencies_->preferenceData()->getEmail(); }

void PlayerUseCase::verifyEmail(ResultCallback result) {
  // The address comes from the stored credentials, such as those saved by a successful log-in or
  // sign-up.
  const std::string address = dependencies_->preferenceData()->getEmail();
  auto service = dependencies_->emailService();
  nlohmann::json params = nlohmann::json::object();
  params["email"] = address;
  // Holds the use case weakly: when it is gone, `result` is never called.
  auto handleVerifyEmailResult = [weakSelf = weak_from_this(),
                                  result = std::move(result)](const EmailServiceDataSource::EmailResult& outcome) {
    const auto self = weakSelf.lock();
    if (!self) return;
    if (outcome.isFailure()) {
      // Unlike log-in and sign-up failures, an e-mail failure is not logged.
      answer(result, throwPlayerUseCaseError(self, outcome.error()));
      return;
    }
    // The success is logged only when the host calls this closure.
    const std::function<void()> logVerifyEmailSuccess = [self] {
      self->logInfo("Verify email success", kVerifyEmailFunction, 199);
    };
    answer(result, logVerifyEmailSuccess);
  };
  service->verifyEmail(params, std::move(handleVerifyEmailResult));
}

}  // namespace tavren
