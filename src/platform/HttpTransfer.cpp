#include "platform/HttpTransfer.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "platform/FieldValue.hpp"
#include "platform/TrustStore.hpp"

namespace tavren::platform {
namespace {

constexpr const char* kTooLarge = "The answer's body is larger than the 8 MiB limit";
constexpr const char* kNotHttps = "Only https URLs are sent";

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
bool fieldHoldsLineBreak(const std::pair<std::string, std::string>& field) {
  return platform::holdsLineBreak(field.first) || platform::holdsLineBreak(field.second);
}

// Hands curl the next part of the body. The body is read once, front to back.
std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* user) noexcept {
  auto* transfer = static_cast<HttpTransfer*>(user);
  if (!transfer->request.body) return 0;
  const Bytes& body = *transfer->request.body;
  const std::size_t length = std::min(size * count, body.size() - transfer->bodySent);
  if (length > 0) std::memcpy(buffer, body.data() + transfer->bodySent, length);
  transfer->bodySent += length;
  return length;
}

// curl rewinds the body only to send it again: never.
int refuseRewind(void*, curl_off_t, int) noexcept { return CURL_SEEKFUNC_FAIL; }

// Called each time curl is about to send the request on a connection, new or
// reused. A GET or HEAD always goes; for anything else the first goes, and any
// other is curl's own resend and ends the transfer with a transport error.
int countSend(void* user, char*, char*, int, int) noexcept {
  auto* transfer = static_cast<HttpTransfer*>(user);
  return ++transfer->sends == 1 || transfer->mayRepeat() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

void require(bool appended) {
  if (!appended) throw std::bad_alloc();
}

}  // namespace

HttpTransfer::HttpTransfer(HttpRequest r, HttpClient::ResponseHandler c)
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
  if (std::any_of(fields.begin(), fields.end(), &fieldHoldsLineBreak)) return kFieldLineBreak;
  for (const auto& field : fields) {
    if (const char* fault = fieldValueFault(field.second)) return fault;
  }
  return nullptr;
}

void HttpTransfer::configure(CURL* easy, const std::string& userAgent) {
  headers.reset();
  connectTo.reset();
  Bytes().swap(received);
  bodySent = 0;
  sends = 0;
  abort = Abort::none;
  errorText[0] = '\0';
  ++tries;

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

  // One time-out for the whole call: name resolution, connecting, TLS and
  // the reply, over both tries. Its clock starts when the worker first hands
  // the transfer to curl; a second try gets what is left of it.
  const auto now = std::chrono::steady_clock::now();
  if (tries == 1) {
    auto timeout = request.timeout;
    if (options && options->maxTimeout) timeout = std::min(timeout, *options->maxTimeout);
    deadline = now + timeout;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(left.count(), 1)));
  // A second try never rides a connection that was open before.
  if (tries > 1) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);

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
  if (!mayRepeat() && (hasBody() || method == "POST")) {
    // Declared length, so no chunked framing; the body comes from readBody.
    const curl_off_t length = hasBody() ? static_cast<curl_off_t>(request.body->size()) : 0;
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, length);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &readBody);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method.empty() || method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &countSend);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
  if (!mayRepeat()) sendAtMostOnce(easy);

  std::optional<std::string> caFile;
  if (options) caFile = options->caFile;
  TrustStore::system().apply(easy, caFile);
  if (options) {
    for (const auto& entry : options->connectTo) require(appendLine(connectTo, entry));
    if (connectTo) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo.get());
  }
}

// curl sends a request again, unasked, when the reused connection it went on
// ends before any answer (a server closing an idle connection as the request
// arrives), and when an HTTP/2 server refuses the stream (REFUSED_STREAM, or
// a stream past the last id of its GOAWAY); where it does not, the worker
// sends a GET or HEAD once more (see mayRetry). What may not be repeated goes on
// an open connection like any other, yet curl can never send it twice: its
// body cannot be rewound, so a resend fails at the rewind, and a second send
// without a body is stopped by countSend. Either ends the call with a
// transport error. A refused HTTP/2 stream was never processed, so such a
// call fails although the server never saw it.
//
// To make that rare, such a request reuses only a connection idle for less
// than a second (curl counts idle time in whole seconds, so an age bound of
// 0 means under 1 s), well below the keep-alive of common servers (5 s and
// more): a server closes an idle connection only after that, so the request
// never races the close. An older connection is closed and a new one made.
void HttpTransfer::sendAtMostOnce(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &refuseRewind);
  curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 0L);
}

// curl sends a GET again on its own only for some of the ways a reused
// connection can end before the answer (not, for one, an HTTP/2 GOAWAY that
// crosses the stream). A request that went out on a reused connection (curl
// made none) and failed before any byte of an answer is taken for the
// server's close crossing it; a time-out is not. Whatever failed before the
// request went out (a name lookup, a connect, a TLS handshake) is one try.
bool HttpTransfer::mayRetry(CURL* easy, CURLcode code) const {
  if (!mayRepeat() || tries != 1 || code == CURLE_OK || code == CURLE_OPERATION_TIMEDOUT) return false;
  if (sends == 0 || abort != Abort::none || !received.empty()) return false;
  long connects = -1;
  long headerBytes = -1;
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
  curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headerBytes);
  return connects == 0 && headerBytes == 0 && std::chrono::steady_clock::now() < deadline;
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
