#include "platform/HttpTransfer.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace tavren::platform {
namespace {

constexpr const char* kTooLarge = "The answer's body is larger than the 8 MiB limit";
constexpr const char* kNotHttps = "Only https URLs are sent";
constexpr const char* kLineBreak = "A header field holds a line break";
constexpr const char* kOuterBlank = "A header field value starts or ends in white space";

static_assert(HttpClient::kMaxBodyBytes == 8u << 20, "kTooLarge names the limit");

// Keeps at most kMaxBodyBytes of decoded body; anything more, or a failed
// allocation, ends the transfer.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* transfer = static_cast<HttpTransfer*>(user);
  Bytes& received = transfer->received;
  const std::size_t length = size * count;
  if (length > HttpClient::kMaxBodyBytes - received.size()) {
    transfer->abort = HttpTransfer::Abort::tooLarge;
    Bytes().swap(received);
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    const std::size_t needed = received.size() + length;
    if (needed > received.capacity()) {
      received.reserve(std::min(std::max(needed, 2 * received.capacity()), HttpClient::kMaxBodyBytes));
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    received.insert(received.end(), bytes, bytes + length);
  } catch (...) {
    transfer->abort = HttpTransfer::Abort::outOfMemory;
    Bytes().swap(received);
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// A field that would end the header line early and smuggle in another.
bool holdsLineBreak(const std::pair<std::string, std::string>& field) {
  constexpr std::string_view kLineBreaks("\r\n\0", 3);
  return field.first.find_first_of(kLineBreaks) != std::string::npos ||
         field.second.find_first_of(kLineBreaks) != std::string::npos;
}

// HTTP/2 servers reset a stream whose field value starts or ends in white
// space; HTTP/1.1 servers drop it. Neither is sent.
bool hasOuterBlank(const std::pair<std::string, std::string>& field) {
  const std::string& value = field.second;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return !value.empty() && (blank(value.front()) || blank(value.back()));
}

void require(bool appended) {
  if (!appended) throw std::bad_alloc();
}

}  // namespace

HttpTransfer::HttpTransfer(HttpRequest r, HttpClient::Completion c)
    : request(std::move(r)), completion(std::move(c)) {
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) return;
  char* scheme = nullptr;
  char* name = nullptr;
  char* port = nullptr;
  curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(url.get(), CURLUPART_HOST, &name, 0);
  curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  const CurlText owned[] = {CurlText(scheme), CurlText(name), CurlText(port)};
  if (name == nullptr) return;
  host = name;
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != nullptr && port != nullptr && std::strcmp(scheme, "https") == 0) origin = host + ":" + port;
}

const char* HttpTransfer::refusal() const {
  if (origin.empty()) return kNotHttps;
  const auto& fields = request.headers;
  if (std::any_of(fields.begin(), fields.end(), &holdsLineBreak)) return kLineBreak;
  if (std::any_of(fields.begin(), fields.end(), &hasOuterBlank)) return kOuterBlank;
  return nullptr;
}

void HttpTransfer::configure(CURL* easy, const std::string& userAgent) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  // A declared length over the limit fails before any of the body is read.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(HttpClient::kMaxBodyBytes));

  // Default header fields of the client.
  curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode

  // One time-out for the whole transfer: name resolution, connecting, TLS and
  // the reply. Its clock starts when the worker hands the transfer to curl.
  auto timeout = request.timeout;
  if (options && options->maxTimeout) timeout = std::min(timeout, *options->maxTimeout);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(timeout.count(), 1)));

  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way of sending a field with an empty value.
    std::string line = name;
    line.append(value.empty() ? ";" : ": ").append(value);
    require(appendLine(headers, line));
  }
  // The body goes with the request; no 100-continue round trip.
  if (hasBody()) require(appendLine(headers, "Expect:"));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());

  const std::string& method = request.method;
  if (hasBody()) {
    static const char kEmpty[] = "";
    const char* data = request.body->empty() ? kEmpty : reinterpret_cast<const char*>(request.body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data);
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method.empty() || method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // curl sends a request again, unasked, when the reused connection it went
  // on closes before any answer. What must reach the server at most once goes
  // on a connection of its own: one that fails fails the call.
  if (!mayRepeat()) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);

  if (options) {
    if (options->caFile) curl_easy_setopt(easy, CURLOPT_CAINFO, options->caFile->c_str());
    for (const auto& entry : options->connectTo) require(appendLine(connectTo, entry));
    if (connectTo) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo.get());
  }
}

HttpResponse HttpTransfer::response(CURL* easy, CURLcode code) noexcept {
  long status = 0;
  if (code == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  HttpResponse result;
  try {
    if (abort == Abort::tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      result.error = kTooLarge;
    } else if (abort == Abort::outOfMemory) {
      result.error = kHttpOutOfMemory;
    } else if (code != CURLE_OK) {
      result.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    } else if (status != 0) {
      result.status = status;
    }
    if (!received.empty()) result.body = std::move(received);
  } catch (...) {
    result = HttpResponse{};
    result.error = kHttpOutOfMemory;
  }
  return result;
}

}  // namespace tavren::platform
