/*
 * Test helpers that turn service results into one line of text to compare, and build byte buffers
 * and the development base URL's path. `resultText` picks "ok " or "error " by `isSuccess()`. It
 * then hands the payload to the `recordText` overload for its type: a record, a list of records,
 * `std::monostate` or an optional body. An error goes to the matching `errorText` overload.
 */
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Environment.hpp"
#include "services/DataError.hpp"
#include "services/ServiceError.hpp"
#include "tavren/core/Bytes.hpp"
#include "tavren/core/Result.hpp"

namespace tavren::test {

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

/// The path of the development base URL ("/api/v1").
inline std::string basePath() {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  curl_url_set(handle.get(), CURLUPART_URL, Environment(Environment::DEV).rawValue().c_str(), 0);
  char* text = nullptr;
  std::string path;
  // The path is copied only when libcurl reports success; otherwise the empty string is returned.
  if (curl_url_get(handle.get(), CURLUPART_PATH, &text, 0) == CURLUE_OK) {
    path = text;
    // libcurl allocates the returned string, so it must be released with `curl_free`, not `delete`
    // or `free`.
    curl_free(text);
  }
  return path;
}

// Results as one line of text: "ok " and the payload, or "error " and the error.

template <class Tag>
std::string errorText(const ServiceError<Tag>& error) {
  return error.describe();
}

inline std::string errorText(const DataError& error) {
  switch (error.kind()) {
    case DataError::Case::createURLError:
      return "createURLError(\"" + error.text() + "\")";
    case DataError::Case::notFound:
      return "notFound";
    case DataError::Case::serverError:
      return "serverError";
    case DataError::Case::invalidCredencials:
      return "invalidCredencials";
    case DataError::Case::mapError:
      return "mapError";
  }
  // Reached only for a kind value outside the listed cases.
  return "?";
}

/// A record as its compact JSON (only the fields that are set).
template <class R>
std::string recordText(const R& record) {
  return record.encode().dump();
}

template <class R>
std::string recordText(const std::vector<R>& records) {
  std::string text = "[";
  // A comma goes before every record but the first, since `text` is longer than "[" once one is
  // added: two records give "[a,b]", none give "[]".
  for (const R& record : records) text += (text.size() > 1 ? "," : "") + record.encode().dump();
  return text + "]";
}

inline std::string recordText(const std::monostate&) { return "done"; }

inline std::string recordText(const std::optional<Bytes>& body) {
  // An absent body gives empty text, so the line reads just "ok ".
  return body ? std::string(body->begin(), body->end()) : std::string();
}

template <class T, class E>
std::string resultText(const Result<T, E>& result) {
  return result.isSuccess() ? "ok " + recordText(result.value()) : "error " + errorText(result.error());
}

}  // namespace tavren::test
