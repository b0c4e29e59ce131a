#pragma once

#include <memory>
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

  /// The logged-in player. Log-out replaces it with a new object holding
  /// nothing, and after assigning nullptr the next read makes one: observe
  /// the object read after either.
  std::shared_ptr<Observable<std::optional<Player>>> userInformation() const;
  void setUserInformation(std::shared_ptr<Observable<std::optional<Player>>> userInformation);

  /// Whether a player is logged in; made (false) on first read and after
  /// assigning nullptr.
  std::shared_ptr<Observable<bool>> islogin();
  void setIslogin(std::shared_ptr<Observable<bool>> islogin);

  /// On success the player is stored and userInformation() set before `result`
  /// runs; the inner closure sets islogin to true, and the first games page is
  /// then fetched by itself. On failure the inner closure throws.
  void logIn(std::string email, std::string password, ResultCallback result);
  /// A successful sign-up goes on with a log-in that answers `result`.
  void signUp(std::optional<SignUpEntity> userEntity, ResultCallback result);
  /// Removes the stored credentials, sets islogin to false and replaces
  /// userInformation() and the games use case's gameList() with new objects;
  /// observers of the old objects are not carried over.
  void logOut();
  /// The stored token and password ("" when none) and e-mail (the build's
  /// fallback address when none).
  std::string getToken();
  std::string getPassword();
  std::string getEmail();
  /// Asks the backend to verify the stored e-mail address. `result` is not
  /// called when this use case has been released before the answer arrives.
  void verifyEmail(ResultCallback result);

 protected:
  const char* className() const noexcept override { return "PlayerUseCase"; }

 private:
  friend struct UseCaseAccess;
  explicit PlayerUseCase(std::shared_ptr<GameUseCase> gameUseCase);

  struct Observables;  // made on first read; defined in the source file
  std::unique_ptr<Observables> observables_;
  std::unique_ptr<PlayerUseCaseDependencies> dependencies_;
};

}  // namespace tavren
