#include "network/NetworkProvider.hpp"

#include <utility>

namespace tavren {

namespace {
using Case = Repository::Case;
}  // namespace

NetworkProvider::ResponseAdapter NetworkProvider::deliverStatusAndData(StatusAndDataCompletion completion) {
  return [completion = std::move(completion)](RawResponse response) {
    completion(response.status, std::move(response.body));
  };
}

NetworkProvider::ResponseAdapter NetworkProvider::deliverStatusAndResult(StatusAndResultCompletion completion) {
  return [completion = std::move(completion)](RawResponse response) {
    if (response.error) {
      completion(response.status, TransportResult::failure(std::move(*response.error)));
    } else {
      completion(response.status, TransportResult::success(std::move(response.body)));
    }
  };
}

NetworkProvider::ResponseAdapter NetworkProvider::deliverStatusOnly(StatusOnlyCompletion completion) {
  return [completion = std::move(completion)](RawResponse response) { completion(response.status); };
}

void NetworkProvider::logIn(const URLRequest& request, StatusAndDataCompletion result) {
  sendRequest(Case::logIn, request, deliverStatusAndData(std::move(result)));
}

void NetworkProvider::signUp(const URLRequest& request, StatusAndResultCompletion result) {
  sendRequest(Case::signUp, request, deliverStatusAndResult(std::move(result)));
}

void NetworkProvider::getGameList(const URLRequest& request, StatusAndDataCompletion result) {
  sendRequest(Case::getGamesList, request, deliverStatusAndData(std::move(result)));
}

void NetworkProvider::launchGame(const URLRequest& request, StatusAndDataCompletion result) {
  sendRequest(Case::launchGame, request, deliverStatusAndData(std::move(result)));
}

void NetworkProvider::getCurrencyList(const URLRequest& request, StatusAndDataCompletion result) {
  sendRequest(Case::getCurrencies, request, deliverStatusAndData(std::move(result)));
}

void NetworkProvider::getBalance(const URLRequest& request, StatusAndDataCompletion result) {
  sendRequest(Case::getBalance, request, deliverStatusAndData(std::move(result)));
}

void NetworkProvider::verifyEmail(const URLRequest& request, StatusOnlyCompletion result) {
  sendRequest(Case::verifyEmail, request, deliverStatusOnly(std::move(result)));
}

}  // namespace tavren
