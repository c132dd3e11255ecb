/*
 * Makes and checks tokens of three base64url parts: header, payload and signature. Signing and
 * verifying both run the HMAC over the encoded header and payload with the dot between them, so a
 * received token is checked as the text it came in, not as re-encoded JSON.
 */
#include "sim/jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

#include "sim/random.h"

namespace kelvane::sim {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string Base64URLEncode(std::string_view data) {
  std::string out;
  // Room for the padded length, though no padding is written: one byte reserves 4 characters and
  // uses 2.
  out.reserve((data.size() + 2) / 3 * 4);
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char c : data) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 63];
    }
  }
  // Left-over bits are filled up with zeros on the right. For "M" (01001101) the loop writes
  // 010011 as "T", and the remaining 01 becomes 010000, "Q".
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 63];
  return out;
}

JWTSigner::JWTSigner() : key_(RandomBytes(32)) {}

std::string JWTSigner::mac(std::string_view data) const {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data(), &length);
  // The array fits the largest digest OpenSSL has; only the `length` bytes that HMAC wrote, 32 for
  // SHA-256, belong to the result.
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string JWTSigner::Sign(const nlohmann::ordered_json& claims) const {
  static const std::string header =
      Base64URLEncode(R"({"alg":"HS256","typ":"JWT","kid":"kelvane-sim"})");
  std::string signingInput = header + "." + Base64URLEncode(claims.dump());
  const std::string signature = Base64URLEncode(mac(signingInput));
  return signingInput + "." + signature;
}

std::optional<nlohmann::json> JWTSigner::Verify(std::string_view token) const {
  const std::size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = token.find('.', first + 1);
  // Exactly two dots are accepted; a third one refuses the token.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto header = Base64URLDecode(token.substr(0, first));
  const auto payload = Base64URLDecode(token.substr(first + 1, second - first - 1));
  const auto signature = Base64URLDecode(token.substr(second + 1));
  if (!header || !payload || !signature) return std::nullopt;

  // The algorithm is pinned: a token that names another one (or "none") is
  // refused before its signature is even looked at.
  const nlohmann::json h = nlohmann::json::parse(*header, nullptr, false);
  if (!h.is_object() || h.value("alg", "") != "HS256") return std::nullopt;

  const std::string expected = mac(token.substr(0, second));
  // The sizes must match first, because CRYPTO_memcmp reads the full expected length from both
  // sides. Its running time does not tell where they differ.
  if (signature->size() != expected.size() ||
      CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    return std::nullopt;
  }
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so ends as
  // nullopt.
  nlohmann::json claims = nlohmann::json::parse(*payload, nullptr, false);
  if (!claims.is_object()) return std::nullopt;
  return claims;
}

}  // namespace kelvane::sim
