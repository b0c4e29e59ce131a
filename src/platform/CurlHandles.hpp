#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace tavren::platform {

/// Frees a libcurl handle with its own clean-up function.
template <auto free>
struct CurlCleanup {
  template <class Handle>
  void operator()(Handle* handle) const noexcept {
    (void)free(handle);
  }
};

/// Owners of libcurl handles.
using CurlEasy = std::unique_ptr<CURL, CurlCleanup<curl_easy_cleanup>>;
using CurlMulti = std::unique_ptr<CURLM, CurlCleanup<curl_multi_cleanup>>;
using CurlShare = std::unique_ptr<CURLSH, CurlCleanup<curl_share_cleanup>>;
using CurlUrl = std::unique_ptr<CURLU, CurlCleanup<curl_url_cleanup>>;
using CurlList = std::unique_ptr<curl_slist, CurlCleanup<curl_slist_free_all>>;
using CurlText = std::unique_ptr<char, CurlCleanup<curl_free>>;

/// Appends a line to `list`; false (and `list` unchanged) when out of memory.
inline bool appendLine(CurlList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

}  // namespace tavren::platform
