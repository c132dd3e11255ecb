#pragma once

// Unsigned tokens with chosen claims, for the token checks' tests.

#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kelvane::lib::testing {

inline std::string Base64URL(std::string_view in) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : in) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 63];
    }
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  return out;
}

// A token in compact form with the given claims and a signature nobody
// checks.
inline std::string Token(const nlohmann::json& claims,
                         const nlohmann::json& header = {{"alg", "RS256"}, {"typ", "JWT"}}) {
  return Base64URL(header.dump()) + "." + Base64URL(claims.dump()) + ".c2lnbmF0dXJl";
}

inline int64_t Now() {
  return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace kelvane::lib::testing
