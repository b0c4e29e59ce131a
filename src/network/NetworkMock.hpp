#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "network/NetworkProvider.hpp"

namespace tavren {

/// Answers every requirement from the embedded "MockData" JSON files,
/// synchronously on the caller's thread, without a network. The request is
/// not looked at. A missing file means no completion at all.
class NetworkMock final : public NetworkProvider {
 public:
  static constexpr std::int64_t success = 200;
  static constexpr std::int64_t created = 201;

  /// The bytes of "MockData/<name>.json"; nothing when it is missing.
  static std::optional<Bytes> loadMockData(std::string_view name);
  /// completion(200, bytes) when the file exists; otherwise nothing happens.
  static void respondWithMockFile(std::string_view name, const StatusAndDataCompletion& completion);

 private:
  /// The answer of the endpoint's row in the table of NetworkMock.cpp.
  void sendRequest(Repository::Case endpoint, const URLRequest& request, ResponseAdapter adapter) override;
};

}  // namespace tavren
