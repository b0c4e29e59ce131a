#pragma once

#include <cstdint>
#include <memory>

#include "manager/LoggerSlot.hpp"
#include "tavren/usecases/GameUseCase.hpp"
#include "tavren/usecases/PlayerUseCase.hpp"
#include "tavren/usecases/UtilsUseCase.hpp"
#include "usecases/UseCaseDependencies.hpp"

namespace tavren {

/// Library-internal access to the use cases: construction and internal
/// members. The façade and the tests use it; hosts do not.
struct UseCaseAccess {
  static std::shared_ptr<GameUseCase> makeGameUseCase();
  static std::shared_ptr<UtilsUseCase> makeUtilsUseCase();
  static std::shared_ptr<PlayerUseCase> makePlayerUseCase(std::shared_ptr<GameUseCase> gameUseCase);

  static PlayerUseCaseDependencies& dependencies(PlayerUseCase& u) { return *u.dependencies_; }
  static GameUseCaseDependencies& dependencies(GameUseCase& u) { return *u.dependencies_; }
  static UtilsUseCaseDependencies& dependencies(UtilsUseCase& u) { return *u.dependencies_; }

  static std::int64_t pageNumber(const GameUseCase& u) { return u.pageNumber_.load(); }
  static void setPageNumber(GameUseCase& u, std::int64_t page) { u.pageNumber_.store(page); }
  static void getMoreGamesList(GameUseCase& u) { u.getMoreGamesList(); }

  /// Whether the use case's logger has been made.
  static bool hasLog(const BaseUseCase& u) { return u.log_->isMade(); }
  static void setLog(BaseUseCase& u, std::shared_ptr<LoggerManagerProvider> log) { u.setLog(std::move(log)); }
};

}  // namespace tavren
