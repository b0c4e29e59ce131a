/*
 * Serves canned replies. A table maps each endpoint to a status and an optional bundled JSON file,
 * and sendRequest hands the first matching row's answer to the adapter. An endpoint without a row,
 * or a row whose file cannot be loaded, produces no call at all.
 */
#include "network/NetworkMock.hpp"

#include <utility>

#include "platform/BundleResources.hpp"

namespace tavren {
namespace {

struct MockAnswer {
  Repository::Case endpoint;
  std::int64_t status;
  const char* file;  // nullptr: the status alone, without reading a file
};

// updatePlayer and resetPassword have no row, so requests for them get no reply.
constexpr MockAnswer kAnswers[] = {
    {Repository::Case::logIn, NetworkMock::success, "UserInformation"},
    {Repository::Case::signUp, NetworkMock::created, "UserRegistration"},
    {Repository::Case::getGamesList, NetworkMock::success, "GameList"},
    {Repository::Case::launchGame, NetworkMock::success, "LaunchGame"},
    {Repository::Case::getCurrencies, NetworkMock::success, "CurrencyList"},
    {Repository::Case::getBalance, NetworkMock::success, "Balance"},
    {Repository::Case::verifyEmail, NetworkMock::success, nullptr},
};

}  // namespace

std::optional<Bytes> NetworkMock::loadMockData(std::string_view name) {
  return platform::loadResource("MockData", name, "json");
}

void NetworkMock::respondWithMockFile(std::string_view name, const StatusAndDataCompletion& completion) {
  // Always reports 200, whatever file is named.
  if (auto bytes = loadMockData(name)) completion(success, std::move(bytes));
}

void NetworkMock::sendRequest(Repository::Case endpoint, const URLRequest&, ResponseAdapter adapter) {
  for (const MockAnswer& answer : kAnswers) {
    if (answer.endpoint != endpoint) continue;
    // The verifyEmail row gives status 200 with neither a body nor an error.
    if (answer.file == nullptr) return adapter({answer.status, std::nullopt, std::nullopt});
    if (auto bytes = loadMockData(answer.file)) adapter({answer.status, std::move(bytes), std::nullopt});
    // The loop stops at the first matching row, whether or not its file loaded.
    return;
  }
}

}  // namespace tavren
