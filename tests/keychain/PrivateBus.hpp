#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace tavren::test {

/// A D-Bus session bus of the test's own that knows no services, so none is
/// started on demand. Ended with the object.
class PrivateBus {
 public:
  /// Listens on a socket in `dir`.
  explicit PrivateBus(const std::filesystem::path& dir);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  /// False when it did not start.
  bool running() const { return pid_ > 0; }
  std::string address() const { return "unix:path=" + socket_.string(); }

 private:
  std::filesystem::path socket_;
  pid_t pid_ = 0;
};

/// A GNOME keyring daemon (secrets only) started on `busAddress`, its
/// keyring kept in `dir` and unlocked with the test keyring's password.
/// Ended with the object.
class KeyringDaemon {
 public:
  KeyringDaemon(const std::string& busAddress, const std::filesystem::path& dir);
  ~KeyringDaemon();
  KeyringDaemon(const KeyringDaemon&) = delete;
  KeyringDaemon& operator=(const KeyringDaemon&) = delete;

  /// Waits until it owns the Secret Service's name and has a default
  /// collection; false when it has not by `limit`.
  bool ready(std::chrono::milliseconds limit) const;

 private:
  std::string busAddress_;
  pid_t pid_ = 0;
};

}  // namespace tavren::test
