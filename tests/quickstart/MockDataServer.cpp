// Serves the offline answers of resources/MockData/ over HTTPS, as a backend
// at one base URL would, for a host program built against the installed
// library:
//   tavren_mock_data_server <base URL> <MockData folder> <CA file to write>
// It listens on 127.0.0.1 at the base URL's port with a test certificate
// (which names the base URL's host, the configured hosts and localhost),
// writes the authority's certificate once it listens, prints one line per
// request and runs until killed. Each call gets the file and status the built-in offline
// answers give it.
#include <curl/curl.h>
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "support/TestCertificates.hpp"

namespace {

struct Route {
  const char* method;
  const char* path;  // after the base URL's path; a regular expression
  int status;
  const char* file;  // nullptr: the status alone
};

constexpr Route kRoutes[] = {
    {"POST", "/login", 200, "UserInformation.json"},        {"POST", "/players", 201, "UserRegistration.json"},
    {"POST", "/request-verification", 200, nullptr},        {"GET", "/list_games", 200, "GameList.json"},
    {"POST", "/launch_game", 200, "LaunchGame.json"},       {"GET", "/currencies", 200, "CurrencyList.json"},
    {"GET", "/balances/player/[^/]*", 200, "Balance.json"},
};

std::optional<std::string> urlPart(const std::string& url, CURLUPart part) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  char* text = nullptr;
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(handle.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string value(text);
  curl_free(text);
  return value;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <base URL> <MockData folder> <CA file to write>\n", argv[0]);
    return 2;
  }
  const auto host = urlPart(argv[1], CURLUPART_HOST);
  const auto port = urlPart(argv[1], CURLUPART_PORT);
  auto basePath = urlPart(argv[1], CURLUPART_PATH);
  if (!host || !port || !basePath) {
    std::fprintf(stderr, "mock data server: not a URL: %s\n", argv[1]);
    return 2;
  }
  if (basePath->ends_with('/')) basePath->pop_back();

  const tavren::test::TestCertificates certificates({*host});
  httplib::SSLServer server(certificates.serverCertificate(), certificates.serverKey());
  for (const Route& route : kRoutes) {
    std::string body;
    if (route.file != nullptr) {
      const auto text = readFile(std::filesystem::path(argv[2]) / route.file);
      if (!text) {
        std::fprintf(stderr, "mock data server: cannot read %s in %s\n", route.file, argv[2]);
        return 1;
      }
      body = *text;
    }
    const auto answer = [status = route.status, body](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      if (!body.empty()) response.set_content(body, "application/json");
    };
    const std::string pattern = *basePath + route.path;
    if (std::string(route.method) == "GET") server.Get(pattern, answer);
    else server.Post(pattern, answer);
  }
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    std::printf("%s %s -> %d\n", request.method.c_str(), request.target.c_str(), response.status);
    std::fflush(stdout);
  });

  if (!server.bind_to_port("127.0.0.1", std::stoi(*port))) {
    std::fprintf(stderr, "mock data server: cannot listen on 127.0.0.1:%s\n", port->c_str());
    return 1;
  }
  std::error_code error;
  std::filesystem::copy_file(certificates.caFile(), argv[3], std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    std::fprintf(stderr, "mock data server: cannot write %s: %s\n", argv[3], error.message().c_str());
    return 1;
  }
  return server.listen_after_bind() ? 0 : 1;
}
