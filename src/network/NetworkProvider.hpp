#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "network/Repository.hpp"
#include "tavren/core/Bytes.hpp"
#include "tavren/core/Result.hpp"

namespace tavren {

/// The outcome of a transfer: success with the body bytes (whatever the
/// status), or failure with the HTTP client's error text.
using TransportResult = Result<std::optional<Bytes>, std::string>;

/// Status code (absent when no reply arrived) and body bytes.
using StatusAndDataCompletion = std::function<void(std::optional<std::int64_t> status, std::optional<Bytes> body)>;
/// Status code and transport result.
using StatusAndResultCompletion = std::function<void(std::optional<std::int64_t> status, TransportResult result)>;
/// Status code alone.
using StatusOnlyCompletion = std::function<void(std::optional<std::int64_t> status)>;

/// What came back for one request: status, body and, for a transfer that did
/// not complete, the client's error.
using RawResponse = platform::HttpResponse;

/// The network layer: sends a built request and hands back the raw reply,
/// unjudged. A completion runs at most once: once with the reply, or never
/// when the layer has no reply to give (the offline answers without their
/// file). Every requirement takes one path, sendRequest(), which a conformer
/// implements; the requirement only names its endpoint and the part of the
/// reply it hands on.
class NetworkProvider {
 public:
  using ResponseAdapter = std::function<void(RawResponse)>;

  virtual ~NetworkProvider() = default;

  virtual void logIn(const URLRequest& request, StatusAndDataCompletion result) {
    sendRequest(Repository::Case::logIn, request, deliverStatusAndData(std::move(result)));
  }
  virtual void signUp(const URLRequest& request, StatusAndResultCompletion result) {
    sendRequest(Repository::Case::signUp, request, deliverStatusAndResult(std::move(result)));
  }
  virtual void getGameList(const URLRequest& request, StatusAndDataCompletion result) {
    sendRequest(Repository::Case::getGamesList, request, deliverStatusAndData(std::move(result)));
  }
  virtual void launchGame(const URLRequest& request, StatusAndDataCompletion result) {
    sendRequest(Repository::Case::launchGame, request, deliverStatusAndData(std::move(result)));
  }
  virtual void getCurrencyList(const URLRequest& request, StatusAndDataCompletion result) {
    sendRequest(Repository::Case::getCurrencies, request, deliverStatusAndData(std::move(result)));
  }
  virtual void getBalance(const URLRequest& request, StatusAndDataCompletion result) {
    sendRequest(Repository::Case::getBalance, request, deliverStatusAndData(std::move(result)));
  }
  virtual void verifyEmail(const URLRequest& request, StatusOnlyCompletion result) {
    sendRequest(Repository::Case::verifyEmail, request, deliverStatusOnly(std::move(result)));
  }

  /// Sends `request` through the requirement named for `endpoint` and hands
  /// `reply` what that requirement passes on, as one raw reply: the status,
  /// the body (none for verifyEmail) and, for signUp, the client's error.
  /// The two cases without a requirement go straight to sendRequest().
  void send(Repository::Case endpoint, const URLRequest& request, ResponseAdapter reply);

  /// Completion(status, body).
  static ResponseAdapter deliverStatusAndData(StatusAndDataCompletion completion);
  /// Completion(status, success(body) or failure(client error)).
  static ResponseAdapter deliverStatusAndResult(StatusAndResultCompletion completion);
  /// Completion(status).
  static ResponseAdapter deliverStatusOnly(StatusOnlyCompletion completion);

 protected:
  /// Sends `request`, built for `endpoint`, and calls `adapter` with the raw
  /// reply (at most once, as above).
  virtual void sendRequest(Repository::Case endpoint, const URLRequest& request, ResponseAdapter adapter) = 0;
};

}  // namespace tavren
