#pragma once

#include <chrono>
#include <memory>

namespace tavren::test {

/// A TCP forwarder on 127.0.0.1 and a free port to 127.0.0.1:`targetPort`
/// that holds every byte `delay` before passing it on, each way, as a
/// network's latency does (loopback has none). A close passes on after the
/// bytes before it; a failed read or write ends the other side at once.
/// Starts in the constructor, stops in the destructor (open connections are
/// cut).
class DelayRelay {
 public:
  DelayRelay(int targetPort, std::chrono::milliseconds delay);
  ~DelayRelay();
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

  int port() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavren::test
