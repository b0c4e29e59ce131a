#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tavren/TavrenSDKExport.hpp"
#include "tavren/facade/ApiEnvironment.hpp"
#include "tavren/usecases/GameUseCase.hpp"
#include "tavren/usecases/PlayerUseCase.hpp"
#include "tavren/usecases/UtilsUseCase.hpp"

namespace tavren {

/// The library's entry point: one per process.
class TAVREN_SDK_EXPORT Tavren {
 public:
  static Tavren& instance();

  ~Tavren();
  Tavren(const Tavren&) = delete;
  Tavren& operator=(const Tavren&) = delete;

  /// Sets the backend, logs the stored player in again when a token is
  /// stored, and schedules the currency-list download on the main queue.
  void initialize(ApiEnvironment api);

  /// Made on first read (player() makes arcade() first and shares it).
  std::shared_ptr<PlayerUseCase> player();
  void setPlayer(std::shared_ptr<PlayerUseCase> player);
  std::shared_ptr<GameUseCase> arcade();
  void setArcade(std::shared_ptr<GameUseCase> arcade);
  std::shared_ptr<UtilsUseCase> utils();
  void setUtils(std::shared_ptr<UtilsUseCase> utils);

  /// First catalogue page, or the next one; the outcome reaches the host
  /// through arcade()->gameList().
  void downloadGameList();
  void downloadMoreGameList();

  /// For demos and tests: answer every request from the library's built-in
  /// offline answers instead of the network. Call before the library is first
  /// used.
  static void useOfflineAnswers();

 private:
  Tavren();
  void startSession();
  void downloadCurrencylist();

  struct UseCases;  // made on first read; defined in the source file
  std::unique_ptr<UseCases> useCases_;
};

}  // namespace tavren
