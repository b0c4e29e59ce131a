#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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

/// The network layer: sends a built request and hands back the raw reply,
/// unjudged. Each requirement calls its completion once.
class NetworkProvider {
 public:
  virtual ~NetworkProvider() = default;

  virtual void logIn(const URLRequest& request, StatusAndDataCompletion result) = 0;
  virtual void signUp(const URLRequest& request, StatusAndResultCompletion result) = 0;
  virtual void getGameList(const URLRequest& request, StatusAndDataCompletion result) = 0;
  virtual void launchGame(const URLRequest& request, StatusAndDataCompletion result) = 0;
  virtual void getCurrencyList(const URLRequest& request, StatusAndDataCompletion result) = 0;
  virtual void getBalance(const URLRequest& request, StatusAndDataCompletion result) = 0;
  virtual void verifyEmail(const URLRequest& request, StatusOnlyCompletion result) = 0;
};

}  // namespace tavren
