/*
 * Tests the logger contract. It checks the line format for each level in development, and that it
 * prints nothing once the environment is fixed to a non-development value. It also checks that two
 * contracts share one console, that posts from concurrent threads each become one line, and that
 * the host's spdlog settings don't touch the library's logger. Output is taken from stdout through
 * gtest's capture.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "core/APIEnvironment.hpp"
#include "manager/LoggerManagerContract.hpp"
#include "platform/LogFacility.hpp"

using tavren::APIEnvironment;
using tavren::Environment;
using tavren::LoggerManagerContract;

namespace {

// Splits on newlines without keeping a trailing empty piece: "a\nb\n" gives {"a", "b"}, and an
// empty string gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string capture(const std::function<void()>& body) {
  ::testing::internal::CaptureStdout();
  body();
  // Both the log facility and stdout are flushed before the capture ends, so output still held in
  // either buffer is counted.
  tavren::platform::logFacility().flush();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(LoggerManagerContract, WritesTheLineFormatForEachLevelInDevelopment) {
  APIEnvironment dev;
  LoggerManagerContract contract(dev);
  const std::string out = capture([&] {
    contract.postDebug("Login Success", "PlayerUseCase.logIn(email:password:result:)", 81);
    contract.postInfo("m", "X.f()", 7);
    // A negative line number is printed as given, with no check.
    contract.postError("serverError(\"500\")", "X.g()", -1);
  });
  const auto got = lines(out);
  ASSERT_EQ(got.size(), 3u) << out;
  // Group 1 is a 24-hour hour, and group 2 is the level. Group 3 is the rest of the line, in the
  // form "function - Line: n - message".
  const std::regex format(R"(^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] (DEBUG|INFO|ERROR) - (.*)$)");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"DEBUG", "PlayerUseCase.logIn(email:password:result:) - Line: 81 - Login Success"},
      {"INFO", "X.f() - Line: 7 - m"},
      {"ERROR", "X.g() - Line: -1 - serverError(\"500\")"},
  };
  for (std::size_t i = 0; i < got.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got[i], m, format)) << got[i];
    EXPECT_EQ(m[2].str(), expected[i].first);
    EXPECT_EQ(m[3].str(), expected[i].second);
  }
}

// Each loop run starts a fresh APIEnvironment set to a non-development value. Once its isDev has
// been fixed, switching it to DEV changes nothing: neither the first contract nor one made later
// prints a line.
TEST(LoggerManagerContract, WritesNothingOutsideDevelopmentForTheRestOfTheProcess) {
  for (auto env : {Environment::PROD, Environment::STG}) {
    APIEnvironment environment;
    environment.setApiEnvironment(env);
    LoggerManagerContract contract(environment);
    const std::string out = capture([&] {
      contract.postDebug("a", "X.f()", 1);
      environment.setApiEnvironment(Environment::DEV);
      contract.postError("b", "X.f()", 2);
      LoggerManagerContract later(environment);
      later.postInfo("c", "X.f()", 3);
    });
    EXPECT_EQ(out, "");
  }
}

TEST(LoggerManagerContract, TwoContractsPrintEachLineOnce) {
  APIEnvironment dev;
  LoggerManagerContract first(dev);
  LoggerManagerContract second(dev);
  // Both contracts must write through the same console; otherwise each line could be printed
  // twice.
  EXPECT_EQ(first.console(), second.console());
  const std::string out = capture([&] {
    first.postDebug("one", "A.f()", 1);
    second.postDebug("two", "B.f()", 2);
  });
  EXPECT_EQ(lines(out).size(), 2u) << out;
}

TEST(LoggerManagerContract, PostsFromManyThreadsAtOnceEachWriteALine) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 20;
  APIEnvironment dev;
  LoggerManagerContract contract(dev);  // isDev not asked yet: the threads race to ask it
  const std::string out = capture([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&contract, t] {
        for (int i = 0; i < kPerThread; ++i) contract.postDebug("m", "T" + std::to_string(t) + ".f()", i);
      });
    }
    for (auto& thread : threads) thread.join();
  });
  // Eight threads times twenty posts means 160 lines. Lines that ran together or went missing
  // would change the count.
  EXPECT_EQ(lines(out).size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(LoggerManagerContract, TheHostsSpdlogSettingsNeitherReachNorReplaceTheLibrarysLogger) {
  // The host takes the name first, then changes spdlog's global settings.
  std::ostringstream hostOutput;
  // The host registers its own logger under the name "tavren", with a sink that writes to a string
  // stream. It then sets spdlog's global pattern and turns logging off.
  auto hostSink = std::make_shared<spdlog::sinks::ostream_sink_mt>(hostOutput);
  spdlog::register_logger(std::make_shared<spdlog::logger>("tavren", hostSink));
  APIEnvironment dev;
  LoggerManagerContract contract(dev);
  spdlog::set_pattern("host %v");
  spdlog::set_level(spdlog::level::off);

  const std::string out = capture([&] { contract.postDebug("m", "X.f()", 7); });
  // None of the library's output may reach the host's logger. Its line must still use its own
  // format, at DEBUG level, despite the global level being off.
  EXPECT_EQ(hostOutput.str(), "");
  const auto got = lines(out);
  ASSERT_EQ(got.size(), 1u) << out;
  EXPECT_TRUE(
      std::regex_match(got[0], std::regex(R"(^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] DEBUG - X\.f\(\) - Line: 7 - m$)")))
      << got[0];
  // Restores spdlog's defaults, the info level and the "%+" pattern, so later tests don't inherit
  // the host's settings.
  spdlog::drop("tavren");
  spdlog::set_level(spdlog::level::info);
  spdlog::set_pattern("%+");
}
