/*
 * Runs test children through posix_spawnp with an edited copy of the environment. runChild
 * collects standard output through a pipe until a deadline. startChild sends output to /dev/null
 * and leaves ending and reaping the child to the caller. Both build their arrays in spawn, which
 * also destroys the file actions the caller set up.
 */
#include "ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace tavren::test {
namespace {

// Inherited entries whose name matches any change are dropped, then each change with a value is
// appended at the end. A change with no value only drops, which unsets the variable. For example,
// with X=0 inherited and the change {X, "1"}, the result holds X=1 at its end and no X=0.
std::vector<std::string> mergedEnvironment(const std::vector<EnvChange>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    bool changed = false;
    for (const auto& change : changes) changed = changed || change.name == name;
    if (!changed) result.push_back(text);
  }
  for (const auto& change : changes) {
    if (change.value) result.push_back(change.name + "=" + *change.value);
  }
  return result;
}

// The pointers point into texts, so texts must outlive the array and not be resized; the trailing
// null ends the list as posix_spawnp requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Starts `argv` with the environment plus `env` and the file actions, which
// it destroys; posix_spawnp's result.
int spawn(pid_t& pid, std::vector<std::string> argv, const std::vector<EnvChange>& env,
          posix_spawn_file_actions_t& actions) {
  std::vector<std::string> environment = mergedEnvironment(env);
  auto argPointers = pointers(argv);
  auto envPointers = pointers(environment);
  const int spawned = posix_spawnp(&pid, argv.at(0).c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned;
}

}  // namespace

ChildRun runChild(const std::vector<std::string>& argv, const std::vector<EnvChange>& env,
                  std::chrono::milliseconds limit) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the dup2 onto standard output makes a
  // copy without that flag, so the child writes only through it.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned = spawn(pid, argv, env, actions);
  // The parent drops its write end at once so that read sees end of file when the child, then the
  // only writer, closes its output.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    throw std::system_error(spawned, std::generic_category(), "posix_spawnp " + argv.at(0));
  }

  ChildRun run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool open = true;
  while (open) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{fds[0], POLLIN, 0};
    // A poll that times out or fails goes round again and re-checks the deadline. The loop ends at
    // end of file, at a read error other than EINTR, or at the deadline.
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got > 0) {
      run.output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      open = false;
    }
  }
  close(fds[0]);

  int status = 0;
  pid_t waited = 0;
  while (std::chrono::steady_clock::now() < deadline && (waited = waitpid(pid, &status, WNOHANG)) == 0) {
    usleep(10'000);
  }
  // Reaping is polled every 10 ms against the same deadline. A child not reaped by then is killed
  // and waited for, and is returned unfinished with the output read so far.
  if (waited != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return run;
  }
  run.finished = true;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

pid_t startChild(const std::vector<std::string>& argv, const std::vector<EnvChange>& env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  return spawn(pid, argv, env, actions) == 0 ? pid : 0;
}

std::vector<std::string> errorLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" ERROR - ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

std::string selfExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavren-test.XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tavren::test
