/*
 * Runs a loopback TCP relay that adds a fixed delay to each direction. The constructor binds a
 * listener on a kernel-chosen port and starts an acceptor thread. For each client, that thread
 * connects to the target port and starts two forwarding threads, one per direction. Each forwarder
 * holds the chunks it reads until their read time plus the delay, polling in short slices so it
 * sees the shared stopping flag. The destructor sets that flag, joins the acceptor before the
 * forwarders, and only then closes every socket.
 */
#include "support/DelayRelay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavren::test {
namespace {

using Clock = std::chrono::steady_clock;

// Upper bound on each poll or sleep, so every thread notices stopping_ within about this long.
constexpr int kPollMilliseconds = 20;

void noDelay(int fd) {
  const int on = 1;
  // Turns off Nagle's algorithm so small chunks leave as soon as they are written, and only the
  // relay's own delay is added.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

// Ends both directions at once; with a zero linger, closing the socket later
// resets the connection.
void reset(int fd) {
  const linger abortive{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
  shutdown(fd, SHUT_RDWR);
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
    // which would end the test process.
    const ssize_t n = send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A result of zero, or any error other than EINTR, counts as failure; the caller then cuts the
    // other side.
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

class DelayRelay::Impl {
 public:
  Impl(int targetPort, std::chrono::milliseconds delay) : targetPort_(targetPort), delay_(delay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (listener_ >= 0) close(listener_);
      throw std::runtime_error("delay relay: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    // Started only after listener_ and port_ are set, since acceptLoop uses them.
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~Impl() {
    stopping_.store(true);
    // The acceptor is joined first so threads_ and sockets_ stop changing before they are walked.
    acceptor_.join();
    for (auto& thread : threads_) thread.join();
    // Sockets close only after both forwarders of every pair have returned, so no thread uses a
    // closed descriptor.
    for (const int fd : sockets_) close(fd);
    close(listener_);
  }

  int port() const { return port_; }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }

  void acceptLoop() {
    while (!stopping_.load()) {
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, kPollMilliseconds) <= 0) continue;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in target = loopback(targetPort_);
      if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        if (server >= 0) close(server);
        // A failed connect to the target reaches the client as a reset.
        reset(client);
        close(client);
        continue;
      }
      noDelay(client);
      noDelay(server);
      sockets_.push_back(client);
      sockets_.push_back(server);
      // Two threads per connection, one for each direction, share the same pair of descriptors.
      threads_.emplace_back([this, client, server] { forward(client, server); });
      threads_.emplace_back([this, client, server] { forward(server, client); });
    }
  }

  // Passes what `from` sends on to `to`, each chunk `delay_` after it was
  // read. Ends when `from` closes (after the chunks before the close) or
  // fails (a reset goes on at once), or when the relay stops.
  void forward(int from, int to) {
    std::deque<std::pair<Clock::time_point, std::string>> held;
    bool ended = false;
    while (!stopping_.load()) {
      const auto now = Clock::now();
      // Writes every chunk whose due time has passed, oldest first; a chunk read at t with a 100
      // ms delay goes out at t+100 ms or on the first pass after it.
      while (!held.empty() && held.front().first <= now) {
        if (!writeAll(to, held.front().second)) {
          reset(from);
          return;
        }
        held.pop_front();
      }
      if (ended && held.empty()) {
        // The orderly close is passed on only after every held chunk is written, so the other side
        // gets all the bytes before end of file.
        shutdown(to, SHUT_WR);
        return;
      }
      int wait = kPollMilliseconds;
      if (!held.empty()) {
        // Rounds up so the wait never ends just short of the due time: 3.2 ms left becomes 4, then
        // is clamped into 0..20 ms.
        const auto due = std::chrono::ceil<std::chrono::milliseconds>(held.front().first - now).count();
        wait = static_cast<int>(std::clamp<std::int64_t>(due, 0, kPollMilliseconds));
      }
      if (ended) {
        // After end of file there is nothing left to read, so the thread just sleeps until the
        // next chunk is due.
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        continue;
      }
      pollfd ready{from, POLLIN, 0};
      if (poll(&ready, 1, wait) <= 0) continue;
      char buffer[16384];
      const ssize_t n = recv(from, buffer, sizeof(buffer), 0);
      if (n > 0) {
        held.emplace_back(Clock::now() + delay_, std::string(buffer, static_cast<std::size_t>(n)));
      } else if (n == 0) {
        ended = true;
      } else if (errno != EINTR && errno != EAGAIN) {
        // EINTR and EAGAIN retry; any other read error resets the write side at once.
        reset(to);
        return;
      }
    }
  }

  const int targetPort_;
  const std::chrono::milliseconds delay_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  // Acceptor thread only, until it is joined.
  std::vector<std::thread> threads_;
  std::vector<int> sockets_;
  std::thread acceptor_;  // last: started once everything above is made
};

DelayRelay::DelayRelay(int targetPort, std::chrono::milliseconds delay)
    : impl_(std::make_unique<Impl>(targetPort, delay)) {}

DelayRelay::~DelayRelay() = default;

int DelayRelay::port() const { return impl_->port(); }

}  // namespace tavren::test
