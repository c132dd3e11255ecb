/*
 * Makes a fresh P-256 key and a certificate signed with that same key, and returns both as PEM
 * text. The certificate is filled step by step: serial, validity, public key, names, extensions,
 * then the signature, which has to come last because it covers all the rest. OpenSSL objects are
 * held by owning pointers, so an early return with nullopt frees them.
 */
#include "sim/certificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace kelvane::sim {
namespace {

// The free function is a template argument, so the deleter has no state and the pointers need no
// second constructor argument.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension made here is still freed here; -1 appends it.
bool addExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// The text is copied out because the memory it points to belongs to the BIO and goes with it on
// return.
std::optional<std::string> pem(int (*write)(BIO*, void*), void* object) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get(), object) != 1) return std::nullopt;
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

int writeCert(BIO* bio, void* cert) {
  return PEM_write_bio_X509(bio, static_cast<X509*>(cert));
}
// No cipher is given, so the key is written unencrypted and loads without a passphrase.
int writeKey(BIO* bio, void* key) {
  return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(key), nullptr, nullptr, 0, nullptr,
                                  nullptr);
}

}  // namespace

std::optional<CertificatePEM> MakeSelfSignedCertificate(
    const std::string& commonName, const std::vector<std::string>& dnsNames,
    const std::vector<std::string>& ipAddresses) {
  KeyPtr key(EVP_EC_gen("P-256"));
  CertPtr cert(X509_new());
  if (!key || !cert) return std::nullopt;

  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return std::nullopt;
  // Clearing the top bit turns a first byte of 0xff into 0x7f.
  serial[0] &= 0x7f;  // serial numbers are positive
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serialSet = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  if (!serialSet) return std::nullopt;

  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  // Starting an hour back lets peers with a slightly slow clock accept it at once. Both limits
  // count from the system's time, not from a simulated clock.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("kelvane-sim"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // Issuer equals subject in a self-signed certificate; the name is copied, so its entries must be
  // complete by now.
  X509_set_issuer_name(cert.get(), name);

  std::string altNames;
  for (const auto& d : dnsNames) altNames += (altNames.empty() ? "" : ",") + ("DNS:" + d);
  for (const auto& ip : ipAddresses) altNames += (altNames.empty() ? "" : ",") + ("IP:" + ip);
  // "hash" derives the identifier from the public key, which must already be set.
  if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !addExtension(cert.get(), NID_subject_key_identifier, "hash") ||
      (!altNames.empty() && !addExtension(cert.get(), NID_subject_alt_name, altNames))) {
    return std::nullopt;
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return std::nullopt;

  auto certText = pem(writeCert, cert.get());
  auto keyText = pem(writeKey, key.get());
  if (!certText || !keyText) return std::nullopt;
  return CertificatePEM{std::move(*certText), std::move(*keyText)};
}

}  // namespace kelvane::sim
