#include "network/NetworkService.hpp"

#include <utility>

namespace tavren {

void NetworkService::sendRequest(const URLRequest& request, ResponseAdapter adapter) {
  platform::HttpClient::shared().send(request, std::move(adapter));
}

NetworkService::ResponseAdapter NetworkService::deliverStatusAndData(StatusAndDataCompletion completion) {
  return [completion = std::move(completion)](platform::HttpResponse response) {
    completion(response.status, std::move(response.body));
  };
}

NetworkService::ResponseAdapter NetworkService::deliverStatusAndResult(StatusAndResultCompletion completion) {
  return [completion = std::move(completion)](platform::HttpResponse response) {
    if (response.error) {
      completion(response.status, TransportResult::failure(std::move(*response.error)));
    } else {
      completion(response.status, TransportResult::success(std::move(response.body)));
    }
  };
}

NetworkService::ResponseAdapter NetworkService::deliverStatusOnly(StatusOnlyCompletion completion) {
  return [completion = std::move(completion)](platform::HttpResponse response) { completion(response.status); };
}

void NetworkService::logIn(const URLRequest& request, StatusAndDataCompletion result) {
  sendRequest(request, deliverStatusAndData(std::move(result)));
}

void NetworkService::signUp(const URLRequest& request, StatusAndResultCompletion result) {
  sendRequest(request, deliverStatusAndResult(std::move(result)));
}

void NetworkService::getGameList(const URLRequest& request, StatusAndDataCompletion result) {
  sendRequest(request, deliverStatusAndData(std::move(result)));
}

void NetworkService::launchGame(const URLRequest& request, StatusAndDataCompletion result) {
  sendRequest(request, deliverStatusAndData(std::move(result)));
}

void NetworkService::getCurrencyList(const URLRequest& request, StatusAndDataCompletion result) {
  sendRequest(request, deliverStatusAndData(std::move(result)));
}

void NetworkService::getBalance(const URLRequest& request, StatusAndDataCompletion result) {
  sendRequest(request, deliverStatusAndData(std::move(result)));
}

void NetworkService::verifyEmail(const URLRequest& request, StatusOnlyCompletion result) {
  sendRequest(request, deliverStatusOnly(std::move(result)));
}

std::shared_ptr<NetworkProvider> sharedNetworkService() {
  static auto* shared = new std::shared_ptr<NetworkProvider>(std::make_shared<NetworkService>());
  return *shared;
}

}  // namespace tavren
