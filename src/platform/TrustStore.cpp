#include "platform/TrustStore.hpp"

#include <unistd.h>

namespace tavren::platform {
namespace {

bool readable(const char* path) { return path != nullptr && path[0] != '\0' && access(path, R_OK) == 0; }

// The bundle libcurl was built with, else the usual places of one.
std::optional<std::string> findBundleFile() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info != nullptr && readable(info->cainfo)) return std::string(info->cainfo);
  for (const char* candidate : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                                "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"}) {
    if (readable(candidate)) return std::string(candidate);
  }
  return std::nullopt;
}

}  // namespace

TrustStore::TrustStore() : bundleFile_(findBundleFile()) {}

const TrustStore& TrustStore::system() {
  static const auto* store = new TrustStore();
  return *store;
}

void TrustStore::apply(CURL* easy, const std::optional<std::string>& caFile) const {
  const std::optional<std::string>& file = caFile ? caFile : bundleFile_;
  // Without a file, libcurl's own defaults stay (a CA path alone, say).
  if (!file) return;
  curl_easy_setopt(easy, CURLOPT_CAINFO, file->c_str());
  curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
}

}  // namespace tavren::platform
