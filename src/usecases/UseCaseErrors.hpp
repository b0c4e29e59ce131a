/*
 * Defines the player and utils use-case error types as two instances of the UseCaseError template,
 * told apart by the kName string in their tag structs.
 */
#pragma once

#include "tavren/usecases/UseCaseError.hpp"

namespace tavren {

struct PlayerUseCaseTag {
  static constexpr const char* kName = "PlayerUseCaseError";
};
struct UtilsUseCaseTag {
  static constexpr const char* kName = "UtilsUseCaseError";
};

using PlayerUseCaseError = UseCaseError<PlayerUseCaseTag>;
using UtilsUseCaseError = UseCaseError<UtilsUseCaseTag>;

}  // namespace tavren
