#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

namespace tavren::platform {

/// Where the certificates every connection trusts come from, found once per
/// process: the system's CA bundle file when there is one, else what libcurl
/// was built with (a CA path, say).
///
/// libcurl keeps the certificate store it loaded for one connection and
/// hands it to the next ones (CURLOPT_CA_CACHE_TIMEOUT, a day by default),
/// but only when the store comes from a CA file alone: with a CA path as well
/// every new connection parses the whole bundle again. So when a bundle file
/// exists it is the only source named and the CA path is cleared. The
/// certificates are the same either way: Debian's CA path is the bundle's
/// certificates one file each.
class TrustStore {
 public:
  /// The process's store, found on first use.
  static const TrustStore& system();

  /// Sets the trust options of `easy`: `caFile` alone when given (tests),
  /// else the system's.
  void apply(CURL* easy, const std::optional<std::string>& caFile) const;

 private:
  TrustStore();

  std::optional<std::string> bundleFile_;
};

}  // namespace tavren::platform
