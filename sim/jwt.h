#pragma once

// Compact JWTs signed with HMAC-SHA256 under a key that lives only as long as
// the process: a token from another simulator run, or from anywhere else, does
// not verify.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lib/claims.h"

namespace kelvane::sim {

std::string Base64URLEncode(std::string_view data);
// The plug-in's own decoder: the tokens it reads are the ones made here.
using lib::Base64URLDecode;

class JWTSigner {
 public:
  // A fresh random key.
  JWTSigner();
  explicit JWTSigner(std::string key) : key_(std::move(key)) {}

  std::string Sign(const nlohmann::ordered_json& claims) const;
  // The claims of a token this signer made, or nullopt when the token is not
  // well formed, not HS256, or its signature does not match. Time claims are
  // the caller's business.
  std::optional<nlohmann::json> Verify(std::string_view token) const;

 private:
  std::string mac(std::string_view data) const;
  std::string key_;
};

}  // namespace kelvane::sim
