/*
 * Starts the throw-away processes the keychain tests need: a private session bus, run by
 * dbus-daemon on a socket inside a given directory, and a gnome-keyring-daemon on a given bus with
 * its own data and runtime directories. Each object owns the child it started and, when destroyed,
 * stops it with SIGTERM and waits for it. A PrivateBus whose socket never appears is left with no
 * process. KeyringDaemon::ready polls the daemon over its bus until it names a default collection
 * or the limit passes.
 */
#include "PrivateBus.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "ChildProcess.hpp"
#include "KeyringControl.hpp"

namespace tavren::test {
namespace {

// A pid of 0 or below means there is no child, so nothing is signalled. waitpid reaps the stopped
// child so it does not linger as a zombie.
void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

PrivateBus::PrivateBus(const std::filesystem::path& dir) : socket_(dir / "bus") {
  const auto config = dir / "bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n"
                           "  <listen>unix:path="
                        << socket_.string()
                        << "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n</busconfig>\n";
  pid_ = startChild({"dbus-daemon", "--config-file=" + config.string(), "--nofork"}, {});
  // Waits up to 500 × 10 ms, about 5 s, for dbus-daemon to create its socket. The loop ends at
  // once if the child could not be started.
  for (int i = 0; i < 500 && pid_ > 0 && !std::filesystem::exists(socket_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Without the socket the bus cannot be used, so the daemon is stopped here. pid_ is set to 0 so
  // the destructor's stop() does nothing.
  if (!std::filesystem::exists(socket_)) {
    stop(pid_);
    pid_ = 0;
  }
}

PrivateBus::~PrivateBus() { stop(pid_); }

KeyringDaemon::KeyringDaemon(const std::string& busAddress, const std::filesystem::path& dir)
    : busAddress_(busAddress) {
  std::filesystem::create_directories(dir / "data");
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  // When the variable is unset, the daemon is given a fixed password instead.
  const char* password = std::getenv(kKeyringPasswordVariable);
  // The password on standard input (without a newline) creates and unlocks
  // the login keyring, which becomes the default collection.
  pid_ = startChild({"bash", "-c",
                     "exec gnome-keyring-daemon --foreground --unlock --components=secrets "
                     "< <(printf %s \"$TAVREN_TEST_KEYRING_PASSWORD\")"},
                    {{"DBUS_SESSION_BUS_ADDRESS", busAddress},
                     {"XDG_DATA_HOME", (dir / "data").string()},
                     {"XDG_RUNTIME_DIR", (dir / "run").string()},
                     {kKeyringPasswordVariable, password ? password : "throw-away"}});
}

KeyringDaemon::~KeyringDaemon() { stop(pid_); }

// The loop runs only while a daemon was started. The limit is checked only after each probe, and a
// probe may take up to 10 s, so the wait can overrun the limit by one probe.
bool KeyringDaemon::ready(std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0) {
    // Asked of the daemon only: the bus starts nothing on demand.
    const auto alias =
        runChild({"dbus-send", "--bus=" + busAddress_, "--print-reply=literal", "--dest=org.freedesktop.secrets",
                  "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias", "string:default"},
                 {}, std::chrono::seconds(10));
    // ReadAlias of "default" answers with an object path containing "/collection/" once the
    // default collection exists. Any other output, including an error, means another try after 50
    // ms.
    if (alias.output.find("/collection/") != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace tavren::test
