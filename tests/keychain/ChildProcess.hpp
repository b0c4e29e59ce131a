#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavren::test {

/// A change to the child's environment: set to `value`, or unset when none.
struct EnvChange {
  std::string name;
  std::optional<std::string> value;
};

struct ChildRun {
  bool finished = false;  // ended by itself before the limit
  int exitCode = -1;      // its exit code, when it exited normally
  std::string output;     // its standard output
};

/// Runs `argv` (argv[0] looked up on PATH) with the current environment plus
/// `env`; standard error is passed through. A child still running at `limit`
/// is killed and reported as not finished.
ChildRun runChild(const std::vector<std::string>& argv, const std::vector<EnvChange>& env,
                  std::chrono::milliseconds limit);

/// Starts `argv` (argv[0] looked up on PATH) as runChild does, its standard
/// output sent nowhere, and returns at once: its process id, or 0 when it
/// could not be started. The caller ends it and waits for it.
pid_t startChild(const std::vector<std::string>& argv, const std::vector<EnvChange>& env);

/// The lines of a child's output that the library wrote at error level.
std::vector<std::string> errorLines(const std::string& output);

/// The running test binary, for re-running it as a child.
std::string selfExecutable();

/// A fresh directory under the temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavren::test
