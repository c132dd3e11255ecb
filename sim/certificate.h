#pragma once

// Self-signed certificates: the certificate authority of each simulated
// cluster, and a quick way for tests to serve HTTPS.

#include <optional>
#include <string>
#include <vector>

namespace kelvane::sim {

struct CertificatePEM {
  std::string certificate;
  std::string privateKey;
};

// A P-256 key and a one-year certificate for it, valid as a CA, naming the
// given DNS names and IP addresses as alternative names. nullopt when OpenSSL
// fails.
std::optional<CertificatePEM> MakeSelfSignedCertificate(
    const std::string& commonName, const std::vector<std::string>& dnsNames = {},
    const std::vector<std::string>& ipAddresses = {});

}  // namespace kelvane::sim
