#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tavren/TavrenSDKExport.hpp"
#include "tavren/core/Observable.hpp"
#include "tavren/entities/Player.hpp"
#include "tavren/entities/SignUpEntity.hpp"
#include "tavren/usecases/BaseUseCase.hpp"
#include "tavren/usecases/ResultCallback.hpp"

namespace tavren {

class GameUseCase;
class PlayerUseCaseDependencies;

/// Log-in, sign-up, log-out, stored credentials and e-mail verification.
/// Made by the façade (Tavren::player()).
class TAVREN_SDK_EXPORT PlayerUseCase final : public BaseUseCase, public std::enable_shared_from_this<PlayerUseCase> {
 public:
  ~PlayerUseCase() override;

  /// The logged-in player. Replaced by a new object at log-out.
  std::shared_ptr<Observable<std::optional<Player>>> userInformation() const;
  void setUserInformation(std::shared_ptr<Observable<std::optional<Player>>> userInformation);

  /// Whether a player is logged in; made (false) on first read.
  std::shared_ptr<Observable<bool>> islogin();
  void setIslogin(std::shared_ptr<Observable<bool>> islogin);

  /// The inner closure sets islogin to true on success, throws on failure.
  void logIn(std::string email, std::string password, ResultCallback result);
  /// A successful sign-up goes on with a log-in that answers `result`.
  void signUp(std::optional<SignUpEntity> userEntity, ResultCallback result);
  void logOut();
  std::string getToken();
  std::string getPassword();
  std::string getEmail();
  void verifyEmail(ResultCallback result);

 protected:
  const char* className() const noexcept override { return "PlayerUseCase"; }

 private:
  friend struct UseCaseAccess;
  explicit PlayerUseCase(std::shared_ptr<GameUseCase> gameUseCase);

  mutable std::mutex stateMutex_;  // guards userInformation_ and islogin_
  std::shared_ptr<Observable<std::optional<Player>>> userInformation_;
  std::shared_ptr<Observable<bool>> islogin_;
  std::unique_ptr<PlayerUseCaseDependencies> dependencies_;
};

}  // namespace tavren
