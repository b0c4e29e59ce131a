#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/CurlHandles.hpp"
#include "platform/HttpClient.hpp"

namespace tavren::platform {

/// One request on its way through the worker: what was asked, where its
/// answer goes and what curl needs while it runs. Request vetting, the curl
/// options and the body limit live with it.
struct HttpTransfer {
  enum class Abort { none, tooLarge, outOfMemory };

  HttpRequest request;
  HttpClient::ResponseHandler completion;
  std::shared_ptr<const HttpClient::TestOptions> options;
  /// "host:port" of the URL (lower case, default port filled in), which
  /// picks its host queue; empty unless it is an https URL.
  std::string origin;
  /// The URL's host name alone, for log lines; empty when it does not parse.
  std::string host;
  /// How often the transfer was handed to curl: once, or twice for a
  /// request sent again (see mayRetry).
  int tries = 0;
  /// When the call's time-out ends, over every try; set by the first.
  std::chrono::steady_clock::time_point deadline;

  // What one try builds and receives; configure starts them afresh.
  CurlList headers;
  CurlList connectTo;
  Bytes received;
  /// Body bytes handed to curl so far, and how often curl was about to send
  /// the request on a connection.
  std::size_t bodySent = 0;
  int sends = 0;
  Abort abort = Abort::none;
  char errorText[CURL_ERROR_SIZE] = {};

  HttpTransfer(HttpRequest request, HttpClient::ResponseHandler completion);
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  /// Whether the request carries a body.
  bool hasBody() const { return request.body.has_value(); }

  /// Whether curl may send the request again on its own: only a GET or a
  /// HEAD. Anything else reaches the server at most once, with or without a
  /// body (see sendAtMostOnce).
  bool mayRepeat() const {
    const std::string& method = request.method;
    return !hasBody() && (method.empty() || method == "GET" || method == "HEAD");
  }

  /// Why the request must not be sent at all, or null: not an https URL, a
  /// header field that holds a line break, or a value that cannot go out as
  /// it is (see fieldValueFault).
  const char* refusal() const;

  /// Sets every option of `easy` (new or reset) for the next try of this
  /// transfer; throws std::bad_alloc when out of memory. `easy` refers to
  /// this object until it is reset.
  void configure(CURL* easy, const std::string& userAgent);

  /// Whether the try that ended with `code` on `easy` is to be sent once
  /// more: a first try of a request that may be repeated, which went out on a
  /// reused connection and failed before any byte of an answer, with time
  /// left.
  bool mayRetry(CURL* easy, CURLcode code) const;

  /// Keeps curl from ever sending the request twice.
  void sendAtMostOnce(CURL* easy);

  /// The outcome once curl has finished with `code`.
  HttpResponse response(CURL* easy, CURLcode code) noexcept;
};

/// The text of a transfer that did not complete for lack of memory.
inline constexpr const char* kHttpOutOfMemory = "Out of memory";

}  // namespace tavren::platform
