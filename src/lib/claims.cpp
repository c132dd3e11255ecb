/*
 * Decodes compact JWTs without checking their signature and answers questions about their claims.
 * Both parse calls go through decodeToken, which splits the token, decodes header and payload with
 * Base64URLDecode and returns the payload object; the claim readers then copy it into plain
 * structs. A bad token shape or header comes back as an error, while an unreadable payload or
 * claim becomes an empty or zero value. The Verify methods take those values as "not set", so
 * absent and malformed claims look alike to them.
 */
#include "lib/claims.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "nimbara-cli-sdk/common/json_depth/json_depth.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

namespace kelvane::lib {
namespace {

// Gives the 6-bit value, or -1 for anything else, including the "+" and "/" of ordinary base64 and
// a "=" before the end.
int base64URLValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

std::optional<nlohmann::json> parseObject(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  nlohmann::json j = nbsdk::json_depth::Parse<nlohmann::json>(*text, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// Claims are read one by one so that one claim of an unexpected type does
// not hide the others.
std::string textClaim(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// Gives 0, the "not set" value, for a claim that is missing, not a number or out of range.
int64_t timeClaim(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return 0;
  if (it->is_number_integer()) {
    // nlohmann counts unsigned values as integers too; one above INT64_MAX would turn negative in
    // the conversion below.
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      return 0;
    return it->get<int64_t>();
  }
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // The bound sits just under 2^63, about 9.22e18, because casting a double outside the int64_t
    // range is undefined. Within it the fraction is dropped: 1700000000.9 becomes 1700000000.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return 0;
    return static_cast<int64_t>(d);
  }
  return 0;
}

std::vector<std::string> audienceClaim(const nlohmann::json& j) {
  auto it = j.find("aud");
  if (it == j.end()) return {};
  if (it->is_string()) return {it->get<std::string>()};
  std::vector<std::string> out;
  // Elements that are not text are skipped: ["a", 5] gives just "a", and a list without texts
  // counts as not set.
  if (it->is_array()) {
    for (const auto& v : *it) {
      if (v.is_string()) out.push_back(v.get<std::string>());
    }
  }
  return out;
}

RegisteredClaims registeredFrom(const nlohmann::json& j) {
  RegisteredClaims c;
  c.Audience = audienceClaim(j);
  c.ExpiresAt = timeClaim(j, "exp");
  c.ID = textClaim(j, "jti");
  c.IssuedAt = timeClaim(j, "iat");
  c.Issuer = textClaim(j, "iss");
  c.NotBefore = timeClaim(j, "nbf");
  c.Subject = textClaim(j, "sub");
  return c;
}

// The payload of a well-formed token, or an empty object when the payload
// cannot be read.
nbsdk::Result<nlohmann::json> decodeToken(std::string_view token) {
  if (token.starts_with("bearer ")) {
    token.remove_prefix(7);
  } else if (token.starts_with("Bearer ")) {
    token.remove_prefix(7);
  }
  const std::size_t first = token.find('.');
  // A missing first dot is carried over as npos, so the check below covers both dots; it also
  // refuses a third.
  const std::size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
    return nbsdk::Error("cannot parse token");
  if (!parseObject(Base64URLDecode(token.substr(0, first)))) return nbsdk::Error("token malformed");
  auto payload = parseObject(Base64URLDecode(token.substr(first + 1, second - first - 1)));
  return payload ? std::move(*payload) : nlohmann::json::object();
}

}  // namespace

std::optional<std::string> Base64URLDecode(std::string_view s) {
  while (!s.empty() && s.back() == '=') s.remove_suffix(1);
  // A single character left after groups of four carries 6 bits, too few for a byte.
  if (s.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(s.size() * 3 / 4);
  uint32_t bits = 0;
  int count = 0;
  for (char c : s) {
    const int v = base64URLValue(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    // Old bits are not cleared; count tells how many low bits are still unused. "QQ" gives 010000
    // 010000: the top eight form "A" and four zeros remain, whereas "QR" leaves 0001 and is
    // refused below.
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  // Leftover bits of a non-canonical encoding must be zero.
  if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
  return out;
}

bool RegisteredClaims::VerifyAudience(std::string_view audience, bool required) const {
  if (Audience.empty()) return !required;
  for (const std::string& a : Audience) {
    if (a == audience) return true;
  }
  return false;
}

bool RegisteredClaims::VerifyExpiresAt(int64_t now, bool required) const {
  if (ExpiresAt == 0) return !required;
  return now <= ExpiresAt;
}

bool RegisteredClaims::VerifyIssuedAt(int64_t now, bool required) const {
  if (IssuedAt == 0) return !required;
  return now >= IssuedAt;
}

bool RegisteredClaims::VerifyIssuer(std::string_view issuer, bool required) const {
  if (Issuer.empty()) return !required;
  return Issuer == issuer;
}

bool RegisteredClaims::VerifyNotBefore(int64_t now, bool required) const {
  if (NotBefore == 0) return !required;
  return now >= NotBefore;
}

namespace {

// The expiry is the token's to choose, down to the lowest 64-bit value, so
// how long ago it passed can be more than 64 bits hold: it saturates.
int64_t secondsSince(int64_t then, int64_t now) {
  // Valid calls this only when now is past then, so the difference can overflow only for a
  // negative then. With then = -10 the result saturates once now exceeds INT64_MAX - 10.
  if (then < 0 && now > std::numeric_limits<int64_t>::max() + then)
    return std::numeric_limits<int64_t>::max();
  return now - then;
}

}  // namespace

nbsdk::MaybeError RegisteredClaims::Valid(int64_t now) const {
  using nbsdk::strfmt::Sprintf;
  if (!VerifyExpiresAt(now, false))
    return nbsdk::Error(Sprintf("token is expired by %ds", secondsSince(ExpiresAt, now)));
  if (!VerifyIssuedAt(now, false)) return nbsdk::Error("token used before issued");
  if (!VerifyNotBefore(now, false)) return nbsdk::Error("token is not valid yet");
  return std::nullopt;
}

nbsdk::Result<RegisteredClaims> parseJWTToken(std::string_view token) {
  auto payload = decodeToken(token);
  if (!payload) return payload.Err();
  return registeredFrom(*payload);
}

nbsdk::Result<UAAClaims> ParseAndVerifySignature(std::string_view token,
                                                 const ServiceConfig* config) {
  if (config != nullptr) return nbsdk::Error("token signature verification is not available");
  auto payload = decodeToken(token);
  if (!payload) return payload.Err();
  const nlohmann::json& j = *payload;
  UAAClaims c;
  c.UserID = textClaim(j, "user_id");
  c.IAMID = textClaim(j, "id");
  c.Email = textClaim(j, "email");
  // An "account" that is not an object leaves Account unset, while an object without "ims" or
  // "bss" sets it with empty texts.
  if (auto it = j.find("account"); it != j.end() && it->is_object()) {
    c.Account = lib::Account{textClaim(*it, "ims"), textClaim(*it, "bss")};
  }
  c.Registered = registeredFrom(j);
  return c;
}

}  // namespace kelvane::lib
