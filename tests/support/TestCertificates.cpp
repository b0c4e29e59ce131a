/*
 * Generates, with OpenSSL, a throwaway certificate authority and a server certificate it signed,
 * for loopback test servers and the client that must trust them. The server certificate's
 * alternative names come from a fixed host list, the hosts of the configured environment URLs and
 * any extra names, each once. The authority's certificate goes to a temporary PEM file that only
 * the creating process deletes, and shared() keeps one instance for the whole run.
 */
#include "support/TestCertificates.hpp"

#include <curl/curl.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "core/Environment.hpp"

namespace tavren::test {
namespace {

constexpr long kValiditySeconds = 7L * 24 * 3600;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

EVP_PKEY* makeKey() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  require(key != nullptr, "key generation failed");
  return key;
}

// Builds the extension from a configuration-style value such as "critical,CA:TRUE"; X509_add_ext
// stores its own copy, so this one is freed.
void addExtension(X509* certificate, X509V3_CTX* context, int nid, const std::string& value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str());
  require(extension != nullptr, "bad extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// `issuer` null: self-signed.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                      const std::vector<std::string>& altNames) {
  X509* certificate = X509_new();
  require(certificate != nullptr, "out of memory");
  X509_set_version(certificate, X509_VERSION_3);

  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), &BN_free);
  // At most 63 random bits, so the serial is nonnegative and below 2^63.
  require(serial && BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
  BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate));

  // Valid from an hour ago, so a verifier whose clock lags by up to that still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), kValiditySeconds);
  X509_set_pubkey(certificate, key);

  X509_NAME* subject = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("TavrenSDK tests"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                             0);
  // The issuer name equals the issuer's subject, or the own subject when self-signed, which chains
  // leaf to authority.
  X509_set_issuer_name(certificate, issuer != nullptr ? X509_get_subject_name(issuer) : subject);

  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context names the issuing certificate, so "keyid:always" below copies the authority's key
  // identifier into the leaf.
  X509V3_set_ctx(&context, issuer != nullptr ? issuer : certificate, certificate, nullptr, nullptr, 0);
  addExtension(certificate, &context, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    addExtension(certificate, &context, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, &context, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(certificate, &context, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, &context, NID_key_usage, "critical,digitalSignature");
    addExtension(certificate, &context, NID_ext_key_usage, "serverAuth");
    addExtension(certificate, &context, NID_authority_key_identifier, "keyid:always");
    std::string names;
    for (const auto& name : altNames) {
      if (!names.empty()) names += ",";
      names += (name.find_first_not_of("0123456789.") == std::string::npos ? "IP:" : "DNS:") + name;
    }
    addExtension(certificate, &context, NID_subject_alt_name, names);
  }

  // Signed with SHA-256 by issuerKey, which is the certificate's own key when self-signed.
  require(X509_sign(certificate, issuerKey, EVP_sha256()) > 0, "signing failed");
  return certificate;
}

// The host part of `url` as libcurl parses it; empty when parsing fails or there is no host.
std::string hostOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  char* host = nullptr;
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return {};
  }
  std::string text(host);
  curl_free(host);
  return text;
}

}  // namespace

std::vector<std::string> TestCertificates::hostNames() {
  std::vector<std::string> names{"dev.api.tavren.example", "api.tavren.example", "staging.api.tavren.example",
                                 "localhost"};
  for (Environment::Case c : {Environment::PROD, Environment::DEV, Environment::STG}) {
    std::string host = hostOf(Environment(c).rawValue());
    // Skips empty hosts and names already present, so each appears once.
    if (!host.empty() && std::find(names.begin(), names.end(), host) == names.end()) names.push_back(host);
  }
  names.emplace_back("127.0.0.1");
  return names;
}

// Extra names join the standard ones without duplicates; getpid() is recorded so a forked child's
// destructor leaves the CA file alone.
TestCertificates::TestCertificates(const std::vector<std::string>& extraHostNames)
    : ownerProcess_(static_cast<int>(getpid())) {
  std::vector<std::string> names = hostNames();
  for (const auto& name : extraHostNames) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  // The authority signs itself with caKey_; the server certificate is then signed by the same key
  // and names every collected host.
  caKey_ = makeKey();
  caCertificate_ = makeCertificate(caKey_, "TavrenSDK test authority", nullptr, caKey_, {});
  serverKey_ = makeKey();
  serverCertificate_ = makeCertificate(serverKey_, "dev.api.tavren.example", caCertificate_, caKey_, names);

  const char* directory = std::getenv("TMPDIR");
  std::string path =
      std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") + "/tavren-test-ca-XXXXXX.pem";
  // mkstemps keeps the last 4 characters, ".pem", replaces the X's and creates the file; it is
  // closed and reopened through a BIO to write the PEM.
  const int fd = mkstemps(path.data(), 4);
  require(fd >= 0, "cannot create the CA file");
  close(fd);
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path.c_str(), "w"), &BIO_free);
  require(file && PEM_write_bio_X509(file.get(), caCertificate_) == 1, "cannot write the CA file");
  caFile_ = path;
}

TestCertificates::~TestCertificates() {
  if (!caFile_.empty() && static_cast<int>(getpid()) == ownerProcess_) std::remove(caFile_.c_str());
  X509_free(serverCertificate_);
  EVP_PKEY_free(serverKey_);
  X509_free(caCertificate_);
  EVP_PKEY_free(caKey_);
}

const TestCertificates& TestCertificates::shared() {
  // Kept for the whole run (backends and the client use it until exit); only
  // its file is removed at exit, by the process that made it.
  static auto* certificates = new TestCertificates();
  // A second static, built after `certificates` and destroyed at exit; it deletes the file only
  // while getpid() still matches the creator, so an exiting forked child leaves it in place.
  static const struct FileRemover {
    std::string path;
    int owner;
    ~FileRemover() {
      if (static_cast<int>(getpid()) == owner) std::remove(path.c_str());
    }
  } remover{certificates->caFile(), static_cast<int>(getpid())};
  (void)remover;
  return *certificates;
}

}  // namespace tavren::test
