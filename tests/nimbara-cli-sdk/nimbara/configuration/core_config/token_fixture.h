#pragma once

// Builds tokens as the host stores them: type, one blank, a three-part token
// whose middle part carries the claims. The signature is never checked.

#include <nlohmann/json.hpp>
#include <string>

namespace kltest {

inline std::string Base64URL(const std::string& in) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned n =
        (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(n >> s) & 63];
  }
  if (in.size() - i == 1) {
    unsigned n = (unsigned char)in[i] << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
  } else if (in.size() - i == 2) {
    unsigned n = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
  }
  return out;
}

inline std::string Token(const nlohmann::json& claims, const std::string& type = "bearer") {
  return type + " " + Base64URL(R"({"alg":"none"})") + "." + Base64URL(claims.dump()) + ".sig";
}

}  // namespace kltest
