/*
 * Runs the example program as a child process, with its error output merged into its standard
 * output, and checks that it exits normally with status 0. It then checks that the expected
 * observer and callback lines appear in its output in the listed order. The expected balance, game
 * count and play URL are not written into the test. They are read from the same offline answer
 * resources, which loadResource loads and nlohmann::json parses.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/BundleResources.hpp"

namespace {

// Outcome of one run of the example. status keeps -1 when the pipe cannot be opened; otherwise it
// holds the wait status from pclose, read with WIFEXITED and WEXITSTATUS.
struct ProgramRun {
  int status = -1;
  std::string output;
};

ProgramRun runExample() {
  ProgramRun run;
  // The program path macro is wrapped in double quotes so a path with spaces reaches the shell as
  // one word, and 2>&1 sends log lines on stderr into the same captured text.
  FILE* pipe = ::popen("\"" TAVREN_EXAMPLE_PROGRAM "\" 2>&1", "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
  run.status = ::pclose(pipe);
  return run;
}

// A missing resource records a non-fatal failure and returns a null json, so the is_object
// assertion below stops the test; malformed JSON makes parse throw.
nlohmann::json mockAnswer(const char* name) {
  const auto bytes = tavren::platform::loadResource("MockData", name, "json");
  if (!bytes) {
    ADD_FAILURE() << "no offline answer " << name;
    return nullptr;
  }
  return nlohmann::json::parse(*bytes);
}

TEST(ExampleHost, RunsToTheEndOnTheOfflineAnswers) {
  const ProgramRun run = runExample();
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  ASSERT_EQ(WEXITSTATUS(run.status), 0) << run.output;

  // What the offline answers hold, as the example should report it.
  const nlohmann::json launch = mockAnswer("LaunchGame");
  const nlohmann::json balance = mockAnswer("Balance");
  const nlohmann::json games = mockAnswer("GameList");
  ASSERT_TRUE(launch.is_object() && balance.is_object() && games.is_object());
  char amount[64];
  // Formats the first balance entry with two decimals, as the example prints it: 1250.75 gives
  // "1250.75" and 12.5 gives "12.50".
  std::snprintf(amount, sizeof amount, "%.2f", balance["result"][0]["amount"].get<double>());
  const std::string page = "[observer] gameList: page with " + std::to_string(games["result"].size()) + " games";

  // These lines must appear in this order.
  const std::vector<std::string> expected = {
      "[observer] islogin: false",
      "[observer] currencyList: ",
      "[callback] logIn: success",
      "[observer] islogin: true",
      page,
      page,
      "[callback] launchGame: play URL " + launch["result"]["play_for_fun"].get<std::string>(),
      "[callback] getBalance: success",
      std::string("[observer] balance: ") + amount,
      "[observer] islogin: false",
      "Example finished.",
  };
  // Each search starts just past the end of the previous match, so the lines must come in order
  // and the page line, listed twice, must occur twice.
  std::size_t from = 0;
  for (const std::string& line : expected) {
    const std::size_t at = run.output.find(line, from);
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\n" << run.output;
    from = at + line.size();
  }
}

}  // namespace
