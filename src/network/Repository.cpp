#include "network/Repository.hpp"

#include <curl/curl.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include "core/APIEnvironment.hpp"
#include "manager/PreferenceDataSource.hpp"
#include "platform/FieldValue.hpp"

namespace tavren {
namespace {

constexpr int kIndent = 2;
// The Authorization field's scheme; a token follows it after one blank.
constexpr std::string_view kScheme = "Bearer";
// The longest token that still fits one field value after the scheme and a blank.
constexpr std::size_t kMaxTokenBytes = platform::kMaxFieldValueBytes - kScheme.size() - 1;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters RFC 3986 allows in a URI: unreserved, gen-delims, sub-delims and
// the '%' of a percent-encoding.
bool isURICharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// The RFC 3986 character rules, then curl's parser for the structure
// (scheme, authority, port).
bool isWellFormedURL(const std::string& text) {
  int fragments = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!isURICharacter(c)) return false;
    if (c == '%' && (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))) return false;
    if (c == '#' && ++fragments > 1) return false;
  }
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  return url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
}

// A value that can be appended as exactly one path segment, unchanged: RFC
// 3986 pchar characters (unreserved, sub-delims, ':' and '@'), or none, so
// that with no stored id the path ends in "/". Percent-encoded octets are
// refused, as the server would decode them into another id; so are the dot
// segments.
bool isPlainSegment(std::string_view id) {
  if (id == "." || id == "..") return false;
  constexpr std::string_view kAllowedPunctuation = "-._~!$&'()*+,;=:@";
  for (const char c : id) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric && kAllowedPunctuation.find(c) == std::string_view::npos) return false;
  }
  return true;
}

enum class Suffix { none, page, userId };

struct Endpoint {
  Repository::Case kind;
  const char* method;
  const char* path;
  Suffix suffix;
};

// One row per case, in the order of Repository::Case.
constexpr Endpoint kEndpoints[] = {
    {Repository::Case::logIn, "POST", "/login", Suffix::none},
    {Repository::Case::signUp, "POST", "/players", Suffix::none},
    {Repository::Case::getGamesList, "GET", "/list_games", Suffix::page},
    {Repository::Case::launchGame, "POST", "/launch_game", Suffix::none},
    {Repository::Case::updatePlayer, "PUT", "/players", Suffix::userId},
    {Repository::Case::resetPassword, "POST", "/reset-password", Suffix::none},
    {Repository::Case::verifyEmail, "POST", "/request-verification", Suffix::none},
    {Repository::Case::getCurrencies, "GET", "/currencies", Suffix::none},
    {Repository::Case::getBalance, "GET", "/balances/player", Suffix::userId},
};

constexpr bool inCaseOrder() {
  for (std::size_t i = 0; i < std::size(kEndpoints); ++i) {
    if (static_cast<std::size_t>(kEndpoints[i].kind) != i) return false;
  }
  return true;
}
static_assert(inCaseOrder(), "kEndpoints lists every case in declaration order");

const Endpoint& endpointOf(Repository::Case kind) { return kEndpoints[static_cast<std::size_t>(kind)]; }

}  // namespace

Repository Repository::logIn(std::string email, std::string password) {
  return Repository(Case::logIn, Credentials{std::move(email), std::move(password)});
}
Repository Repository::signUp(nlohmann::json userInformation) {
  return Repository(Case::signUp, std::move(userInformation));
}
Repository Repository::getGamesList(std::int64_t pageNumber) { return Repository(Case::getGamesList, pageNumber); }
Repository Repository::launchGame(nlohmann::json gameInformation) {
  return Repository(Case::launchGame, std::move(gameInformation));
}
Repository Repository::updatePlayer(nlohmann::json userInformation) {
  return Repository(Case::updatePlayer, std::move(userInformation));
}
Repository Repository::resetPassword(nlohmann::json userInformation) {
  return Repository(Case::resetPassword, std::move(userInformation));
}
Repository Repository::verifyEmail(nlohmann::json params) { return Repository(Case::verifyEmail, std::move(params)); }
Repository Repository::getCurrencies() { return Repository(Case::getCurrencies, std::monostate{}); }
Repository Repository::getBalance() { return Repository(Case::getBalance, std::monostate{}); }

const char* Repository::method() const { return endpointOf(kind_).method; }

const char* Repository::path() const { return endpointOf(kind_).path; }

std::optional<nlohmann::json> Repository::parameters() const {
  if (const auto* credentials = std::get_if<Credentials>(&payload_)) {
    return nlohmann::json{{"email", credentials->email}, {"password", credentials->password}};
  }
  if (const auto* object = std::get_if<nlohmann::json>(&payload_)) return *object;
  return std::nullopt;
}

std::optional<std::string> Repository::pathSuffix(PreferenceDataSource& credentials) const {
  switch (endpointOf(kind_).suffix) {
    case Suffix::page:
      return "?page=" + std::to_string(std::get<std::int64_t>(payload_)) + "&per_page=" + std::to_string(kPageSize);
    case Suffix::userId: {
      std::string userId = credentials.getUserId();
      if (!isPlainSegment(userId)) return std::nullopt;
      return "/" + userId;
    }
    case Suffix::none:
      break;
  }
  return std::string();
}

std::optional<std::string> Repository::makeURL(PreferenceDataSource& credentials) const {
  auto suffix = pathSuffix(credentials);
  if (!suffix) return std::nullopt;
  std::string url = sharedAPIEnvironment().apiEnvironment().rawValue() + path() + *suffix;
  if (!isWellFormedURL(url)) return std::nullopt;
  return url;
}

std::optional<URLRequest> Repository::buildURLRequest(PreferenceDataSource& credentials) const {
  auto url = makeURL(credentials);
  if (!url) return std::nullopt;

  URLRequest request;
  request.url = std::move(*url);
  request.method = method();
  request.timeout = std::chrono::seconds(60);

  if (auto body = parameters()) {
    try {
      const std::string text = body->dump(kIndent);
      request.body = Bytes(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
      // A body that cannot be serialised is left out; the request still goes.
    }
  }

  request.headers.emplace_back("Authentication-Type", "default");
  request.headers.emplace_back("Content-Type", "application/json");
  // With no token the value is the bare scheme: no field value ends in white space.
  // A kept token that cannot be sent counts as none, so a log-in still goes out.
  const std::string token = credentials.getToken();
  const bool sendable = !token.empty() && isSendableToken(token);
  request.headers.emplace_back("Authorization", sendable ? std::string(kScheme) + ' ' + token : std::string(kScheme));
  return request;
}

bool Repository::isSendableToken(std::string_view token) noexcept {
  return token.size() <= kMaxTokenBytes && platform::isSendableFieldValue(token);
}

}  // namespace tavren
