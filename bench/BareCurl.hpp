#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/HttpClient.hpp"

namespace tavren::bench {

// One curl easy handle that keeps its connection: GETs of `url` over HTTP/2
// on TLS, aimed at a test server by `options` (its CONNECT_TO entries and CA
// file), any content encoding accepted. `headers` and `userAgent` are sent
// when given.
class BareCurl {
 public:
  BareCurl(const std::string& url, const platform::HttpClient::TestOptions& options,
           const std::vector<std::pair<std::string, std::string>>& headers = {}, const char* userAgent = nullptr)
      : easy_(curl_easy_init()) {
    for (const auto& [name, value] : headers) headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
    for (const auto& entry : options.connectTo) connectTo_ = curl_slist_append(connectTo_, entry.c_str());
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_);
    curl_easy_setopt(easy_, CURLOPT_CAINFO, options.caFile->c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, userAgent);
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
  }
  ~BareCurl() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
    curl_slist_free_all(connectTo_);
  }
  BareCurl(const BareCurl&) = delete;
  BareCurl& operator=(const BareCurl&) = delete;

  // One GET; throws unless it is answered 200. The body stays until the next GET.
  const std::string& get() {
    body_.clear();
    long status = 0;
    if (curl_easy_perform(easy_) != CURLE_OK || curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200) {
      throw std::runtime_error("bare curl request failed");
    }
    return body_;
  }

 private:
  static std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
  }

  CURL* easy_;
  curl_slist* headers_ = nullptr;
  curl_slist* connectTo_ = nullptr;
  std::string body_;
};

}  // namespace tavren::bench
