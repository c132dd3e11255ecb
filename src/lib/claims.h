#pragma once

// The claims of the platform's access tokens and their decoding. The plug-in
// reads a token only to see whether it is worth sending: it checks no
// signature and trusts nothing it reads, so every claim that cannot be read
// simply counts as not set.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace kelvane::lib {

// Base64url with or without its "=" padding; nullopt on a character outside
// the alphabet, an impossible length or non-zero leftover bits.
std::optional<std::string> Base64URLDecode(std::string_view text);

// The registered claims of a JWT. Times are whole seconds since the Unix
// epoch; 0 means not set.
struct RegisteredClaims {
  std::vector<std::string> Audience;  // "aud": one text or a list of texts
  int64_t ExpiresAt = 0;              // "exp"
  std::string ID;                     // "jti"
  int64_t IssuedAt = 0;               // "iat"
  std::string Issuer;                 // "iss"
  int64_t NotBefore = 0;              // "nbf"
  std::string Subject;                // "sub"

  // Each check passes when its claim is not set, unless `required`. There is
  // no leeway: a token is expired one second after "exp".
  bool VerifyAudience(std::string_view audience, bool required) const;
  bool VerifyExpiresAt(int64_t now, bool required) const;
  bool VerifyIssuedAt(int64_t now, bool required) const;
  bool VerifyIssuer(std::string_view issuer, bool required) const;
  bool VerifyNotBefore(int64_t now, bool required) const;

  // The three time checks together; the error says which one failed.
  nbsdk::MaybeError Valid(int64_t now) const;
};

struct Account {
  std::string IMS;  // "ims"
  std::string BSS;  // "bss"
};

struct UAAClaims {
  std::string UserID;                   // "user_id"
  std::string IAMID;                    // "id"
  std::string Email;                    // "email"
  std::optional<lib::Account> Account;  // "account"
  RegisteredClaims Registered;

  bool VerifyAudience(std::string_view audience, bool required) const {
    return Registered.VerifyAudience(audience, required);
  }
  bool VerifyExpiresAt(int64_t now, bool required) const {
    return Registered.VerifyExpiresAt(now, required);
  }
  bool VerifyIssuedAt(int64_t now, bool required) const {
    return Registered.VerifyIssuedAt(now, required);
  }
  bool VerifyIssuer(std::string_view issuer, bool required) const {
    return Registered.VerifyIssuer(issuer, required);
  }
  bool VerifyNotBefore(int64_t now, bool required) const {
    return Registered.VerifyNotBefore(now, required);
  }
  nbsdk::MaybeError Valid(int64_t now) const { return Registered.Valid(now); }
};

// How the service would verify a token's signature. The plug-in never has
// one; it is here so that the two sides share the decoding call.
struct ServiceConfig {
  std::string VerificationKey;
};

// The registered claims of a JWT in compact form, optionally preceded by
// "bearer " or "Bearer ". Fails with "cannot parse token" unless the token has
// three segments, and with "token malformed" when the header is not a JSON
// object.
nbsdk::Result<RegisteredClaims> parseJWTToken(std::string_view token);

// Without a service configuration: the same decoding as parseJWTToken, into
// the full claims, and no signature check. With one: refused, because the
// plug-in holds no keys to check a signature with.
nbsdk::Result<UAAClaims> ParseAndVerifySignature(std::string_view token,
                                                 const ServiceConfig* config = nullptr);

}  // namespace kelvane::lib
