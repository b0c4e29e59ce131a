/*
 * Names the status codes the services work with and maps a raw code onto them. Only 200, 201 and
 * 400 keep their own case; any other code, such as 404 or -1001, reads as internalServerError.
 */
#pragma once

#include <cstdint>

namespace tavren {

/// Status classes, with their codes.
enum class ResponseStatus : std::int64_t {
  ok = 200,
  created = 201,
  internalServerError = 500,
  serviceUnavailable = 503,
  badRequest = 400,
  unauthorized = 401,
  forbidden = 403,
  notFound = 404,
  conflict = 409,
  timedOut = -1001,
  unsupportedURL = 1002,
  interrupted = 4,
  networkConnectionLost = 1005,
  noSuchProcess = 3,
};

constexpr std::int64_t code(ResponseStatus status) { return static_cast<std::int64_t>(status); }

/// 200, 201 and 400 keep their class; every other code is classed 500.
constexpr ResponseStatus classify(std::int64_t statusCode) {
  switch (statusCode) {
    case 200:
      return ResponseStatus::ok;
    case 201:
      return ResponseStatus::created;
    case 400:
      return ResponseStatus::badRequest;
    default:
      return ResponseStatus::internalServerError;
  }
}

}  // namespace tavren
