#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

namespace tavren::test {

/// A throwaway certificate authority and a server certificate it signed,
/// made in memory when constructed (P-256 keys, valid for a week). The
/// server certificate names the test host names below; the authority's
/// certificate is written to a temporary PEM file for the HTTP client.
class TestCertificates {
 public:
  TestCertificates() : TestCertificates(std::vector<std::string>{}) {}
  /// The server certificate also names `extraHostNames`.
  explicit TestCertificates(const std::vector<std::string>& extraHostNames);
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  /// The authority the loopback backend uses and the client is told to
  /// trust; made once per process.
  static const TestCertificates& shared();

  /// dev.api.tavren.example, api.tavren.example, staging.api.tavren.example,
  /// localhost, the hosts of the configured base URLs, and 127.0.0.1.
  static std::vector<std::string> hostNames();

  X509* serverCertificate() const { return serverCertificate_; }
  EVP_PKEY* serverKey() const { return serverKey_; }
  /// Path of the authority's certificate as a PEM file.
  const std::string& caFile() const { return caFile_; }

 private:
  EVP_PKEY* caKey_ = nullptr;
  X509* caCertificate_ = nullptr;
  EVP_PKEY* serverKey_ = nullptr;
  X509* serverCertificate_ = nullptr;
  std::string caFile_;
  int ownerProcess_ = 0;
};

}  // namespace tavren::test
