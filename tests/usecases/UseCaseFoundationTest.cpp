/*
 * Checks the shared groundwork of the use cases. BaseUseCase creates its logger lazily on the
 * first log call and tags each line with the class name and the function. DomainUseCaseMapper
 * turns each service or data error into the use case error of its domain. The use case error types
 * give distinct what() texts, compare by case, and hash alike when equal. ProbeUseCase exposes the
 * protected logging calls, and UseCaseAccess reads or replaces a use case's logger from outside.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "core/LoggerManagerProvider.hpp"
#include "manager/LoggerManagerContract.hpp"
#include "services/DataError.hpp"
#include "services/ServiceError.hpp"
#include "support/RecordingLogger.hpp"
#include "tavren/usecases/BaseUseCase.hpp"
#include "usecases/DomainUseCaseMapper.hpp"
#include "usecases/UseCaseAccess.hpp"
#include "usecases/UseCaseErrors.hpp"

namespace tavren {
namespace {

using Post = test::LogLine;
using test::RecordingLogger;

// A use case of a given class name, exposing the logging entry points.
class ProbeUseCase final : public BaseUseCase {
 public:
  // Only the pointer is stored, not the characters, so the name must outlive the probe; every test
  // here passes a string literal.
  explicit ProbeUseCase(const char* name) : name_(name) {}
  using BaseUseCase::log;
  using BaseUseCase::logDebug;
  using BaseUseCase::logError;
  using BaseUseCase::logInfo;

 protected:
  // Supplies the prefix that BaseUseCase puts before the function name in each posted line.
  const char* className() const noexcept override { return name_; }

 private:
  const char* name_;
};

TEST(BaseUseCase, MakesOneLoggerAtTheFirstLogAndKeepsIt) {
  ProbeUseCase probe("PlayerUseCase");
  // Before any log call, no logger exists yet.
  EXPECT_FALSE(UseCaseAccess::hasLog(probe));

  probe.logDebug("first", "f()", 1);
  ASSERT_TRUE(UseCaseAccess::hasLog(probe));
  const std::shared_ptr<LoggerManagerProvider> made = probe.log();
  // The logger made on demand must also be usable as a LoggerManagerContract, which a cross cast
  // checks.
  EXPECT_NE(dynamic_cast<LoggerManagerContract*>(made.get()), nullptr);

  probe.logInfo("second", "f()", 2);
  probe.logError("third", "f()", 3);
  // Later calls at other levels reuse the same shared instance instead of making a new one.
  EXPECT_EQ(probe.log(), made);
}

TEST(BaseUseCase, EachLevelPostsWithTheClassNameTag) {
  struct Case {
    const char* className;
    std::function<void(ProbeUseCase&)> call;
    Post expected;
  };
  // Each case expects one line made of the level name, the class name joined to the function by a
  // dot, the given line number unchanged (even a negative one), and the message verbatim with its
  // quotes kept.
  const std::vector<Case> cases = {
      {"GameUseCase",
       [](ProbeUseCase& u) { u.logDebug("Get List Game Success", "getGameList()", 64); },
       {"debug", "GameUseCase.getGameList()", 64, "Get List Game Success"}},
      {"PlayerUseCase",
       [](ProbeUseCase& u) { u.logInfo("Verify email success", "verifyEmail(result:)", 199); },
       {"info", "PlayerUseCase.verifyEmail(result:)", 199, "Verify email success"}},
      {"UtilsUseCase",
       [](ProbeUseCase& u) { u.logError("serverError(\"500\")", "getBalance(result:)", -7); },
       {"error", "UtilsUseCase.getBalance(result:)", -7, "serverError(\"500\")"}},
  };
  for (const auto& c : cases) {
    ProbeUseCase probe(c.className);
    auto recorder = std::make_shared<RecordingLogger>();
    // The recorder is injected before the first log call, so no logger is made lazily and every
    // line lands in the recorder.
    UseCaseAccess::setLog(probe, recorder);
    c.call(probe);
    // Comparing with a one-element vector also proves that no extra line was posted.
    EXPECT_EQ(recorder->lines, std::vector<Post>{c.expected}) << c.expected.function;
  }
}

TEST(DomainUseCaseMapper, MapsEachServiceErrorIntoItsUseCaseError) {
  const DomainUseCaseMapper mapper;
  // These checks run at compile time: log-in, sign-up and data errors map to the player error
  // type, while game and utils errors map to their own types.
  static_assert(std::is_same_v<decltype(mapper.map(LogInServiceError::notFound())), PlayerUseCaseError>);
  static_assert(std::is_same_v<decltype(mapper.map(SignUpServiceError::notFound())), PlayerUseCaseError>);
  static_assert(std::is_same_v<decltype(mapper.map(DataError::mapError())), PlayerUseCaseError>);
  static_assert(std::is_same_v<decltype(mapper.map(GameServiceError::notFound())), GameUseCaseError>);
  static_assert(std::is_same_v<decltype(mapper.map(UtilsServiceError::notFound())), UtilsUseCaseError>);

  // Reduces each mapped error to the integer of its kind, so errors of different types fit one
  // table; every row is compared with PlayerUseCaseError's numbers.
  const auto kind = [&](const auto& serviceError) { return static_cast<int>(mapper.map(serviceError).kind()); };
  constexpr int internal = PlayerUseCaseError::internalError;
  constexpr int invalid = PlayerUseCaseError::invalidCredentials;
  struct Case {
    const char* name;
    int mapped;
    int expected;
  };
  // In this table, only invalidCredencials becomes invalidCredentials; every other case becomes
  // internalError, whatever its payload.
  const std::vector<Case> cases = {
      {"logIn invalidCredencials", kind(LogInServiceError::invalidCredencials()), invalid},
      {"logIn serverError", kind(LogInServiceError::serverError("500")), internal},
      {"logIn createURLError", kind(LogInServiceError::createURLError("Error creating URL")), internal},
      {"logIn notFound", kind(LogInServiceError::notFound()), internal},
      {"logIn weakSelfError", kind(LogInServiceError::weakSelfError()), internal},
      {"signUp invalidCredencials", kind(SignUpServiceError::invalidCredencials()), invalid},
      {"signUp serverError", kind(SignUpServiceError::serverError("400")), internal},
      {"game invalidCredencials", kind(GameServiceError::invalidCredencials()), invalid},
      {"game createURLError", kind(GameServiceError::createURLError("Error")), internal},
      {"utils invalidCredencials", kind(UtilsServiceError::invalidCredencials()), invalid},
      {"utils weakSelfError", kind(UtilsServiceError::weakSelfError()), internal},
      {"data createURLError", kind(DataError::createURLError("Error creating URL")), internal},
      {"data serverError", kind(DataError::serverError()), internal},
      {"data mapError", kind(DataError::mapError()), internal},
  };
  for (const auto& c : cases) EXPECT_EQ(c.mapped, c.expected) << c.name;
}

// For the three cases in order, what() must contain the type name and the case's position (0, 1 or
// 2), and the three texts must differ, which the set size checks.
template <class Error>
void expectWhatNamesTypeAndPosition(const std::string& typeName) {
  const std::vector<Error> all = {Error::internalError, Error::invalidCredentials, Error::weakSelfError};
  std::unordered_set<std::string> texts;
  for (std::size_t position = 0; position < all.size(); ++position) {
    const std::string text = all[position].what();
    EXPECT_NE(text.find(typeName), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(position)), std::string::npos) << text;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), all.size());
}

TEST(UseCaseError, WhatNamesTheTypeAndTheCasePosition) {
  expectWhatNamesTypeAndPosition<PlayerUseCaseError>("PlayerUseCaseError");
  expectWhatNamesTypeAndPosition<GameUseCaseError>("GameUseCaseError");
  expectWhatNamesTypeAndPosition<UtilsUseCaseError>("UtilsUseCaseError");
  // The same case in two different types still gives different texts.
  EXPECT_STRNE(PlayerUseCaseError(PlayerUseCaseError::internalError).what(),
               UtilsUseCaseError(UtilsUseCaseError::internalError).what());
}

TEST(UseCaseError, EqualityFollowsTheCaseAndEqualValuesHashAlike) {
  const std::vector<GameUseCaseError> all = {GameUseCaseError::internalError, GameUseCaseError::invalidCredentials,
                                             GameUseCaseError::weakSelfError};
  const std::hash<GameUseCaseError> hash;
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = 0; j < all.size(); ++j) {
      // Comparing with a copy shows that equality follows the case rather than object identity.
      const GameUseCaseError copy = all[j];
      EXPECT_EQ(all[i] == copy, i == j) << i << " vs " << j;
      if (i == j) {
        EXPECT_EQ(hash(all[i]), hash(copy));
      }
    }
  }
  // Inserting all three values twice still leaves three entries, so equal values are found as one
  // entry.
  std::unordered_set<GameUseCaseError> set(all.begin(), all.end());
  set.insert(all.begin(), all.end());
  EXPECT_EQ(set.size(), all.size());
  EXPECT_EQ(set.count(GameUseCaseError::invalidCredentials), 1u);
}

}  // namespace
}  // namespace tavren
