// A GET that failed before it went out, or on a connection made for it, is
// tried once: only a server's close of a reused connection earns a second try.
// This binary stands in front of the C library's connect() and getaddrinfo(),
// which curl calls through the process's symbols, to count them.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/HttpClient.hpp"
#include "support/LoopbackBackend.hpp"
#include "support/MainQueuePump.hpp"

namespace {

constexpr const char* kUnknownHost = "no-such-host.invalid";

std::atomic<int> watchedPort{0};
std::atomic<int> connects{0};
std::atomic<int> lookups{0};

}  // namespace

// Counts the connects to the watched port on 127.0.0.1.
extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
  if (address != nullptr && address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in to{};
    std::memcpy(&to, address, sizeof to);
    if (ntohs(to.sin_port) == watchedPort.load()) ++connects;
  }
  return static_cast<int>(syscall(SYS_connect, fd, address, length));
}

// A name that never resolves fails at once here, and each lookup is counted.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  if (node != nullptr && std::strcmp(node, kUnknownHost) == 0) {
    ++lookups;
    return EAI_NONAME;
  }
  using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return next(node, service, hints, result);
}

namespace tavren::platform {
namespace {

// A TCP socket on 127.0.0.1 and a free port; listening or not.
class LocalPort {
 public:
  explicit LocalPort(bool listen) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const auto* any = reinterpret_cast<sockaddr*>(&address);
    EXPECT_EQ(::bind(fd_, any, length), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    // Bound but not listening: a connect is refused and the port stays ours.
    if (listen) {
      EXPECT_EQ(::listen(fd_, 16), 0);
    }
  }
  ~LocalPort() { ::close(fd_); }
  LocalPort(const LocalPort&) = delete;
  LocalPort& operator=(const LocalPort&) = delete;

  int port() const { return port_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  int port_ = 0;
};

// Accepts each connection and closes it at once, before any TLS handshake.
class ClosingListener {
 public:
  ClosingListener()
      : thread_([this] {
          while (!stop_) {
            pollfd waiting{socket_.fd(), POLLIN, 0};
            if (::poll(&waiting, 1, 20) == 1) ::close(::accept(socket_.fd(), nullptr, nullptr));
          }
        }) {}
  ~ClosingListener() {
    stop_ = true;
    thread_.join();
  }
  ClosingListener(const ClosingListener&) = delete;
  ClosingListener& operator=(const ClosingListener&) = delete;

  int port() const { return socket_.port(); }

 private:
  LocalPort socket_{true};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

HttpResponse get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  std::optional<HttpResponse> response;
  HttpClient::shared().send(std::move(request), [&response](HttpResponse answer) { response = std::move(answer); });
  EXPECT_TRUE(test::pumpUntil([&] { return response.has_value(); }, std::chrono::seconds(20)));
  return response.value_or(HttpResponse{});
}

std::string localUrl(int port) { return "https://127.0.0.1:" + std::to_string(port) + "/currencies"; }

TEST(HttpClientOneTry, AGetThatFailedBeforeItWentOutOrOnAConnectionMadeForItIsTriedOnce) {
  test::LoopbackBackend backend;
  test::ScriptedReply drop;
  drop.closeOnArrival = true;
  backend.reply("GET", "/currencies", drop);
  HttpClient::setTestOptions(backend.clientOptions());

  constexpr int kGets = 2;
  const struct {
    const char* name;
    std::function<void(const std::function<void(const std::string& url, int port)>&)> serve;
    const std::atomic<int>& counted;  // one per try
  } cases[] = {
      {"nothing listening",
       [](const auto& run) {
         const LocalPort closed(false);
         run(localUrl(closed.port()), closed.port());
       },
       connects},
      {"a failed name lookup", [](const auto& run) { run(std::string("https://") + kUnknownHost + "/currencies", 0); },
       lookups},
      {"closed before the TLS handshake",
       [](const auto& run) {
         const ClosingListener listener;
         run(localUrl(listener.port()), listener.port());
       },
       connects},
      {"dropped on arrival on its new connection",
       [&backend](const auto& run) { run(localUrl(backend.port()), backend.port()); }, connects},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    connects = 0;
    lookups = 0;
    c.serve([&](const std::string& url, int port) {
      watchedPort = port;
      for (int i = 0; i < kGets; ++i) {
        const HttpResponse response = get(url);
        EXPECT_FALSE(response.status.has_value());
        EXPECT_TRUE(response.error.has_value());
      }
      watchedPort = 0;
    });
    EXPECT_EQ(c.counted.load(), kGets);
  }
  // Each arrived once: no second try after a drop on a connection made for it.
  EXPECT_EQ(backend.requests().size(), static_cast<std::size_t>(kGets));
  EXPECT_EQ(backend.connectionCount(), static_cast<std::size_t>(kGets));
  test::drainMainQueue();
  HttpClient::setTestOptions({});
}

}  // namespace
}  // namespace tavren::platform
