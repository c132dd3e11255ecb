#pragma once

// The two token services the platform runs, played by one object: the UAA
// server ("/oauth/token") and the IAM token service ("/oidc/token"). Access
// tokens are JWTs signed by this process; refresh tokens are opaque random
// texts remembered here. The service API asks `Authenticate` whether the
// identity headers of a request carry tokens issued here that are still
// current.

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sim/clock.h"
#include "sim/failure.h"
#include "sim/jwt.h"
#include "sim/seed.h"

namespace kelvane::sim {

struct TokenSettings {
  std::chrono::seconds accessLifetime{3600};
  std::chrono::seconds refreshLifetime{30 * 24 * 3600};
  std::string iamClientID = "nb";
  // The host CLI's built-in secret, so a host that keeps its default logs in.
  std::string iamClientSecret = "nbcli";
  // Only the newest refresh tokens are remembered, so memory stays bounded
  // however many logins and refreshes a long run sees; an older one is
  // refused like an expired one.
  std::size_t maxRefreshTokens = 4096;
  // A refresh token is spent by its refresh.
  bool rotateRefreshTokens = false;
};

// What the token services did with refresh grants since start.
struct RefreshCounts {
  int uaaGranted = 0;
  int uaaRefused = 0;
  int iamGranted = 0;
  int iamRefused = 0;
};

// The grant type of an API key login at the IAM service.
inline constexpr std::string_view kAPIKeyGrantType = "urn:veltrix:params:oauth:grant-type:apikey";

using FormFields = std::multimap<std::string, std::string>;

struct TokenReply {
  int status = 200;
  std::string body;  // JSON
};

// Who a service request acts for, from its verified tokens.
struct Identity {
  std::string userID;
  std::string email;
  std::string account;
};

class TokenService {
 public:
  TokenService(const Seed& seed, const Clock& clock, TokenSettings settings);

  // The token endpoints: the request's Authorization header and its form.
  TokenReply UAA(std::string_view authorization, const FormFields& form);
  TokenReply IAM(std::string_view authorization, const FormFields& form);

  // The identity headers of a service request: "Authorization",
  // "X-Auth-UAA-Token" and "X-Auth-Resource-Account". A refusal is a 401.
  Outcome<Identity> Authenticate(std::string_view iamHeader, std::string_view uaaHeader,
                                 std::string_view accountHeader) const;

  // The account of `token` (an IAM access token without its scheme) when it
  // was issued here and is current; empty otherwise, an expired one too.
  // A cluster's master takes such a token from the account's own users, as
  // a platform master takes the platform's tokens.
  std::string CurrentIAMAccount(std::string_view token) const;

  const TokenSettings& Settings() const { return settings_; }
  RefreshCounts Refreshes() const;

 private:
  struct Account {
    std::string id, ims;
  };
  struct RefreshGrant {
    bool iam = false;
    std::size_t user = 0;
    std::string account;
    TimePoint expires;
  };

  const UserSeed* userByEmail(std::string_view email) const;
  const UserSeed* userByAPIKey(std::string_view key) const;
  const UserSeed* userByPasscode(std::string_view passcode) const;
  std::size_t indexOf(const UserSeed* user) const;
  std::string imsOf(const std::string& account) const;

  std::string issueUAAAccess(const UserSeed& user, std::string_view grant) const;
  std::string issueIAMAccess(const UserSeed& user, const std::string& account,
                             std::string_view grant) const;
  std::string issueRefresh(bool iam, std::size_t user, const std::string& account);
  bool redeemRefresh(const std::string& token, bool iam, RefreshGrant& grant);

  std::vector<UserSeed> users_;
  std::vector<Account> accounts_;
  const Clock& clock_;
  TokenSettings settings_;
  JWTSigner signer_;

  mutable std::mutex mu_;
  std::unordered_map<std::string, RefreshGrant> refresh_;
  std::deque<std::string> refreshOrder_;  // oldest first, for eviction
  RefreshCounts counts_;
};

}  // namespace kelvane::sim
