// Logs a player in and prints the first page of the games catalogue.
//   quickstart <e-mail> <password>
#include <tavren/TavrenSDK.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// What the callbacks learn. The object is also the owner of the observer
// below: the library calls an observer only while its owner lives, so the
// block may use the object without holding it.
struct Session {
  bool answered = false;  // the log-in's result has run
  std::optional<std::string> logInFailure;
  std::optional<std::vector<tavren::GameEntity>> page;
  std::optional<std::string> pageFailure;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <e-mail> <password>\n", argv[0]);
    return 2;
  }
  tavren::Tavren& sdk = tavren::Tavren::instance();
  sdk.initialize(tavren::ApiEnvironment::DEV);  // first; DEV also writes the library's log lines
  tavren::platform::MainQueue& queue = tavren::platform::MainQueue::main();

  const auto session = std::make_shared<Session>();
  // Called soon with the current value (no page yet), then once per page or
  // failure; it may run again later with the same value.
  sdk.arcade()->gameList()->observe(session, [s = session.get()](const tavren::GameListValue& value) {
    if (!value.isSuccess()) s->pageFailure = value.error().what();
    else if (value.value()) s->page = *value.value();
  });

  // A successful log-in asks for the first catalogue page by itself.
  sdk.player()->logIn(argv[1], argv[2], [session](const std::function<void()>& inner) {
    session->answered = true;
    try {
      inner();
    } catch (const std::exception& error) {
      session->logInFailure = error.what();
    }
  });

  // Results and observers run only while the main queue is pumped. Each
  // request has 60 s: the log-in, then the page.
  queue.runUntil([&] { return session->answered && (session->logInFailure || session->page || session->pageFailure); },
                 std::chrono::seconds(125));
  if (!session->answered || session->logInFailure) {
    std::fprintf(stderr, "log-in failed: %s\n", session->logInFailure.value_or("no answer").c_str());
    return 1;
  }
  if (!session->page) {
    std::fprintf(stderr, "no catalogue page: %s\n", session->pageFailure.value_or("no answer").c_str());
    return 1;
  }
  std::printf("%zu games\n", session->page->size());
  for (const tavren::GameEntity& game : *session->page) {
    std::printf("  %s (%s)\n", game.name().value_or("?").c_str(), game.providerName().value_or("?").c_str());
  }
  return 0;
}
