#include "network/NetworkMock.hpp"

#include <utility>

#include "platform/BundleResources.hpp"

namespace tavren {

std::optional<Bytes> NetworkMock::loadMockData(std::string_view name) {
  return platform::loadResource("MockData", name, "json");
}

void NetworkMock::respondWithMockFile(std::string_view name, const StatusAndDataCompletion& completion) {
  if (auto bytes = loadMockData(name)) completion(success, std::move(bytes));
}

void NetworkMock::logIn(const URLRequest&, StatusAndDataCompletion result) {
  respondWithMockFile("UserInformation", result);
}

void NetworkMock::signUp(const URLRequest&, StatusAndResultCompletion result) {
  if (auto bytes = loadMockData("UserRegistration")) result(created, TransportResult::success(std::move(bytes)));
}

void NetworkMock::getGameList(const URLRequest&, StatusAndDataCompletion result) {
  respondWithMockFile("GameList", result);
}

void NetworkMock::launchGame(const URLRequest&, StatusAndDataCompletion result) {
  respondWithMockFile("LaunchGame", result);
}

void NetworkMock::getCurrencyList(const URLRequest&, StatusAndDataCompletion result) {
  respondWithMockFile("CurrencyList", result);
}

void NetworkMock::getBalance(const URLRequest&, StatusAndDataCompletion result) {
  respondWithMockFile("Balance", result);
}

void NetworkMock::verifyEmail(const URLRequest&, StatusOnlyCompletion result) { result(success); }

}  // namespace tavren
