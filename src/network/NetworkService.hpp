#pragma once

#include <functional>
#include <memory>

#include "network/NetworkProvider.hpp"
#include "platform/HttpClient.hpp"

namespace tavren {

/// The network layer over the process-wide HTTP client. Requirements return
/// at once; every completion runs on the main queue.
class NetworkService final : public NetworkProvider {
 public:
  using ResponseAdapter = std::function<void(platform::HttpResponse)>;

  void logIn(const URLRequest& request, StatusAndDataCompletion result) override;
  void signUp(const URLRequest& request, StatusAndResultCompletion result) override;
  void getGameList(const URLRequest& request, StatusAndDataCompletion result) override;
  void launchGame(const URLRequest& request, StatusAndDataCompletion result) override;
  void getCurrencyList(const URLRequest& request, StatusAndDataCompletion result) override;
  void getBalance(const URLRequest& request, StatusAndDataCompletion result) override;
  void verifyEmail(const URLRequest& request, StatusOnlyCompletion result) override;

  /// Completion(status, body).
  static ResponseAdapter deliverStatusAndData(StatusAndDataCompletion completion);
  /// Completion(status, success(body) or failure(client error)).
  static ResponseAdapter deliverStatusAndResult(StatusAndResultCompletion completion);
  /// Completion(status).
  static ResponseAdapter deliverStatusOnly(StatusOnlyCompletion completion);

 private:
  static void sendRequest(const URLRequest& request, ResponseAdapter adapter);
};

/// The process-wide network layer, made on first use and never destroyed.
std::shared_ptr<NetworkProvider> sharedNetworkService();

}  // namespace tavren
