#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/HttpClient.hpp"

namespace tavren {

class PreferenceDataSource;

using URLRequest = platform::HttpRequest;

/// The backend's endpoints. Each value names one endpoint with what it needs;
/// buildURLRequest() turns it into a request for the environment current at
/// that moment, with the credentials its caller hands it.
class Repository {
 public:
  enum class Case {
    logIn,
    signUp,
    getGamesList,
    launchGame,
    updatePlayer,
    resetPassword,
    verifyEmail,
    getCurrencies,
    getBalance,
  };

  /// Games per page of the games list, and the number of its first page.
  static constexpr std::int64_t kPageSize = 50;
  static constexpr std::int64_t kFirstPage = 1;

  static Repository logIn(std::string email, std::string password);
  static Repository signUp(nlohmann::json userInformation);
  static Repository getGamesList(std::int64_t pageNumber);
  static Repository launchGame(nlohmann::json gameInformation);
  static Repository updatePlayer(nlohmann::json userInformation);
  static Repository resetPassword(nlohmann::json userInformation);
  static Repository verifyEmail(nlohmann::json params);
  static Repository getCurrencies();
  static Repository getBalance();

  Case kind() const { return kind_; }

  /// Whether `token` can go out in the Authorization field as "Bearer
  /// <token>": the value passes platform::fieldValueFault, scheme included. A
  /// token that cannot is never kept, and a kept one counts as none.
  static bool isSendableToken(std::string_view token) noexcept;

  /// The request for the current environment and the token and user id that
  /// `credentials` holds now; nothing when the URL would not be well formed or
  /// the user id is not a plain path segment.
  std::optional<URLRequest> buildURLRequest(PreferenceDataSource& credentials) const;

 private:
  struct Credentials {
    std::string email;
    std::string password;
  };
  using Payload = std::variant<std::monostate, Credentials, nlohmann::json, std::int64_t>;

  Repository(Case kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  const char* method() const;
  const char* path() const;
  std::optional<nlohmann::json> parameters() const;
  /// Nothing when the stored user id cannot stand as one path segment.
  std::optional<std::string> pathSuffix(PreferenceDataSource& credentials) const;
  std::optional<std::string> makeURL(PreferenceDataSource& credentials) const;

  Case kind_;
  Payload payload_;
};

}  // namespace tavren
