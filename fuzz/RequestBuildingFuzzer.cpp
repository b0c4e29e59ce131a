// Request building with an arbitrary stored token and user id (each may be
// absent), arbitrary log-in texts and page number, for every environment:
// the endpoints that do not use the user id always build, every built request
// goes to its endpoint under the current base URL with the three header
// fields in order (a token that cannot be sent counts as none), and a built
// URL never carries a byte that is not allowed in a URI.
//
// Input: environment byte, flag byte, eight page-number bytes, then the
// token, user id, e-mail and password as length-prefixed texts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzInput.hpp"
#include "FuzzSupport.hpp"
#include "core/APIEnvironment.hpp"
#include "core/Environment.hpp"
#include "manager/PreferenceData.hpp"
#include "network/Repository.hpp"
#include "tavren/platform/SecureStore.hpp"

namespace tavren::fuzz {
namespace {

// The credential entries every request here is built with.
PreferenceData stored;

struct Endpoint {
  Repository repository;
  const char* method;
  std::string pathAndSuffix;  // after the base URL
  bool usesUserId;
  bool hasBody;
};

bool isUriByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7f && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' &&
         c != '{' && c != '|' && c != '}';
}

// A token goes out when it is not empty, has no control character but an
// inner tab, neither starts nor ends in a blank, and "Bearer <token>" is at
// most 8,000 bytes.
bool isSendable(const std::string& value) {
  if (value.empty() || value.size() > 8000 - 7) return false;
  if (value.front() == ' ' || value.front() == '\t') return false;
  if (value.back() == ' ' || value.back() == '\t') return false;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7f) return false;
  }
  return true;
}

void checkRequest(const Endpoint& endpoint, const std::optional<URLRequest>& request, const std::string& base,
                  const std::string& token, const std::string& userId) {
  if (!endpoint.usesUserId) check(request.has_value(), "a request that needs no user id did not build");
  if (!request) return;
  const std::string expectedURL = base + endpoint.pathAndSuffix + (endpoint.usesUserId ? "/" + userId : std::string());
  check(request->url == expectedURL, "URL is not base URL + path + suffix, unchanged");
  for (const char c : request->url) check(isUriByte(c), "built URL holds a byte not allowed in a URI");
  check(request->method == endpoint.method, "wrong method");
  check(request->timeout == std::chrono::seconds(60), "time-out is not 60 s");
  // A token that cannot go out as a field value counts as none.
  const std::string authorization = isSendable(token) ? "Bearer " + token : std::string("Bearer");
  const std::vector<std::pair<std::string, std::string>> headers{
      {"Authentication-Type", "default"}, {"Content-Type", "application/json"}, {"Authorization", authorization}};
  check(request->headers == headers, "header fields differ");
  if (!endpoint.hasBody) check(!request->body.has_value(), "a GET request carries a body");
}

}  // namespace
}  // namespace tavren::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavren::fuzz::useMemoryStore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavren;
  using namespace tavren::fuzz;
  FuzzInput input(data, size);
  static constexpr Environment::Case kEnvironments[] = {Environment::PROD, Environment::DEV, Environment::STG};
  const Environment environment = kEnvironments[input.byte() % 3];
  const std::uint8_t flags = input.byte();
  const std::int64_t page = input.i64();
  const std::string token = input.text();
  const std::string userId = input.text();
  const std::string email = input.text();
  const std::string password = input.text();

  sharedAPIEnvironment().setApiEnvironment(environment);
  auto store = platform::sharedSecureStore();
  if ((flags & 1) != 0) {
    store->save(PreferenceData::kTokenKey, token);
  } else {
    store->remove(PreferenceData::kTokenKey);
  }
  if ((flags & 2) != 0) {
    store->save(PreferenceData::kUserIdKey, userId);
  } else {
    store->remove(PreferenceData::kUserIdKey);
  }
  const std::string storedToken = (flags & 1) != 0 ? token : std::string();
  const std::string storedUserId = (flags & 2) != 0 ? userId : std::string();
  const std::string base = environment.rawValue();

  const nlohmann::json object{{"email", "a@example.com"}};
  const Endpoint endpoints[] = {
      {Repository::logIn(email, password), "POST", "/login", false, true},
      {Repository::signUp(object), "POST", "/players", false, true},
      {Repository::getGamesList(page), "GET", "/list_games?page=" + std::to_string(page) + "&per_page=50", false,
       false},
      {Repository::launchGame(object), "POST", "/launch_game", false, true},
      {Repository::updatePlayer(object), "PUT", "/players", true, true},
      {Repository::resetPassword(object), "POST", "/reset-password", false, true},
      {Repository::verifyEmail(nlohmann::json{{"email", email}}), "POST", "/request-verification", false, true},
      {Repository::getCurrencies(), "GET", "/currencies", false, false},
      {Repository::getBalance(), "GET", "/balances/player", true, false},
  };
  for (const auto& endpoint : endpoints) {
    checkRequest(endpoint, endpoint.repository.buildURLRequest(stored), base, storedToken, storedUserId);
  }

  // An id made only of unreserved characters is always a usable segment.
  const bool plainId = !storedUserId.empty() && storedUserId != "." && storedUserId != ".." &&
                       storedUserId.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~") == std::string::npos;
  if (plainId || storedUserId.empty()) {
    check(Repository::getBalance().buildURLRequest(stored).has_value(),
          "balance request with a plain user id did not build");
  }
  if (storedUserId.find_first_of(" \t\r\n") != std::string::npos) {
    check(!Repository::getBalance().buildURLRequest(stored).has_value(), "a user id with a blank built a URL");
  }

  // The log-in body is exactly the two texts, when they can be written as JSON.
  const auto logIn = Repository::logIn(email, password).buildURLRequest(stored);
  if (isUtf8(email) && isUtf8(password)) {
    check(logIn->body.has_value(), "a log-in with valid texts has no body");
    const auto body = nlohmann::json::parse(logIn->body->begin(), logIn->body->end(), nullptr, false);
    check(body == nlohmann::json({{"email", email}, {"password", password}}), "log-in body is not the two texts");
  } else {
    check(!logIn->body.has_value(), "a log-in body was written from text that is not UTF-8");
  }
  return 0;
}
