/*
 * Issues and checks the access and refresh tokens of two token endpoints, UAA and IAM. A token
 * request passes the client check, then its grant (password, passcode, API key or refresh token)
 * is resolved to a seeded user, and signed access tokens are returned together with newly stored
 * refresh tokens. Access tokens carry their state in signed claims, so checking one needs no
 * lookup; refresh tokens are random strings whose meaning lives in a table guarded by a mutex.
 * Service requests come back through Authenticate, which needs a current token of both kinds for
 * the same user and an account header that agrees with them.
 */
#include "sim/token_service.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "nimbara-cli-sdk/nimbara/configuration/core_config/record_codec.h"
#include "sim/random.h"

namespace kelvane::sim {
namespace {

using nbsdk::core_config::codec::EqualFold;

using ojson = nlohmann::ordered_json;

// One signer signs both kinds of token, so the issuer is what tells them apart: checkToken rejects
// a UAA token presented where an IAM token is expected, and the reverse.
constexpr std::string_view kUAAIssuer = "kelvane-sim/uaa";
constexpr std::string_view kIAMIssuer = "kelvane-sim/iam";

// An absent field and an empty one both come back as an empty string; where the difference
// matters, callers ask hasField.
std::string field(const FormFields& form, const std::string& name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

// Decides the passcode branch of the password grants: a passcode that was sent but is empty is
// refused as a passcode and does not fall through to the user name and password check.
bool hasField(const FormFields& form, const std::string& name) {
  return form.count(name) > 0;
}

// "Basic <base64 of id:secret>" matches the expected client exactly.
bool clientMatches(std::string_view authorization, std::string_view id, std::string_view secret) {
  constexpr std::string_view prefix = "Basic ";
  if (authorization.size() < prefix.size() ||
      !EqualFold(authorization.substr(0, prefix.size()), prefix)) {
    return false;
  }
  std::string encoded(authorization.substr(prefix.size()));
  // The decoder takes the URL alphabet, while Basic credentials use the standard one, so the two
  // differing characters are translated first.
  std::replace(encoded.begin(), encoded.end(), '+', '-');
  std::replace(encoded.begin(), encoded.end(), '/', '_');
  const auto decoded = Base64URLDecode(encoded);
  if (!decoded) return false;
  // Splitting at the first colon lets the secret contain colons, but not the id. The client "cf"
  // with an empty secret arrives as "Basic Y2Y6", which decodes to "cf:" and leaves "" after the
  // colon.
  const std::size_t colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  return decoded->substr(0, colon) == id && decoded->substr(colon + 1) == secret;
}

TokenReply reply(int status, const ojson& body) {
  return {status, body.dump()};
}

TokenReply uaaError(int status, std::string_view error, std::string_view description) {
  ojson j;
  j["error"] = error;
  j["error_description"] = description;
  return reply(status, j);
}

// The same text goes out under both the message and the details key, and each refusal gets a fresh
// request id.
TokenReply iamError(int status, std::string_view code, std::string_view details) {
  ojson j;
  j["errorCode"] = code;
  j["errorMessage"] = details;
  j["errorDetails"] = details;
  j["context"] = {{"requestId", RandomUUID()}};
  return reply(status, j);
}

// Splits "<type> <token>"; the type must be bearer, in any letter case.
std::string_view bearerToken(std::string_view header) {
  const std::size_t blank = header.find(' ');
  // A header with no blank or another scheme yields an empty token, which checkToken reports as
  // Invalid, so callers need no separate case for it.
  if (blank == std::string_view::npos || !EqualFold(header.substr(0, blank), "bearer")) {
    return {};
  }
  return header.substr(blank + 1);
}

// Where a presented access token stands. Which tokens count as current is
// decided here alone, for the service API and for the clusters' masters alike.
enum class TokenStanding { Invalid, Expired, Current };

// Starts as Invalid, so checkToken can return it untouched on its first failure.
struct CheckedToken {
  TokenStanding standing = TokenStanding::Invalid;
  nlohmann::json claims;  // set when current
};

// `token` is without its scheme. It counts when this process signed it for
// `issuer` and `now` is not past its "exp": it stays valid through the second
// of "exp" itself, as the plug-in's own check counts it, since refusing it
// then would turn that second into a 401 the client never refreshes for.
CheckedToken checkToken(const JWTSigner& signer, std::string_view token, std::string_view issuer,
                        int64_t now) {
  CheckedToken checked;
  auto verified = token.empty() ? std::nullopt : signer.Verify(token);
  // The issuer is compared before the expiry: a token of the wrong kind is Invalid even when it
  // has also run out, so the client is not told to refresh it.
  if (!verified || verified->value("iss", "") != issuer) return checked;
  const auto exp = verified->find("exp");
  // A missing or non-integer "exp" counts as Expired, so a token without a usable end time is
  // never accepted.
  if (exp == verified->end() || !exp->is_number_integer() || now > exp->get<int64_t>()) {
    checked.standing = TokenStanding::Expired;
    return checked;
  }
  checked.standing = TokenStanding::Current;
  checked.claims = std::move(*verified);
  return checked;
}

}  // namespace

TokenService::TokenService(const Seed& seed, const Clock& clock, TokenSettings settings)
    : users_(seed.users), clock_(clock), settings_(std::move(settings)) {
  for (const auto& a : seed.accounts) accounts_.push_back({a.id, a.ims});
}

const UserSeed* TokenService::userByEmail(std::string_view email) const {
  for (const auto& u : users_) {
    if (EqualFold(u.email, email)) return &u;
  }
  return nullptr;
}

// The empty key is turned away first, since it would otherwise match the first user seeded without
// an API key. userByPasscode does the same for passcodes.
const UserSeed* TokenService::userByAPIKey(std::string_view key) const {
  if (key.empty()) return nullptr;
  for (const auto& u : users_) {
    if (u.apiKey == key) return &u;
  }
  return nullptr;
}

const UserSeed* TokenService::userByPasscode(std::string_view passcode) const {
  if (passcode.empty()) return nullptr;
  for (const auto& u : users_) {
    if (u.passcode == passcode) return &u;
  }
  return nullptr;
}

// `user` must point into users_, as the results of the userBy... lookups do; any other pointer
// makes the subtraction undefined. Refresh grants store this index and later turn it back into a
// user with users_[index].
std::size_t TokenService::indexOf(const UserSeed* user) const {
  return static_cast<std::size_t>(user - users_.data());
}

std::string TokenService::imsOf(const std::string& account) const {
  for (const auto& a : accounts_) {
    if (a.id == account) return a.ims;
  }
  return "";
}

// Authenticate later reads "user_id" and "user_name" from these claims, and checkToken reads "iss"
// and "exp", so those names and types must stay in step with them.
std::string TokenService::issueUAAAccess(const UserSeed& user, std::string_view grant) const {
  const int64_t now = UnixSeconds(clock_.Now());
  ojson claims;
  claims["jti"] = RandomHex(16);
  claims["sub"] = user.id;
  // A braced list of plain strings becomes a JSON array; the IAM token's scope is a single string
  // instead.
  claims["scope"] = {"openid", "cloud_controller.read", "cloud_controller.write"};
  claims["client_id"] = "cf";
  claims["cid"] = "cf";
  claims["grant_type"] = grant;
  claims["user_id"] = user.id;
  claims["origin"] = "uaa";
  claims["user_name"] = user.email;
  claims["email"] = user.email;
  claims["iat"] = now;
  claims["exp"] = now + settings_.accessLifetime.count();
  claims["iss"] = kUAAIssuer;
  claims["zid"] = "uaa";
  claims["aud"] = "cf";
  return signer_.Sign(claims);
}

std::string TokenService::issueIAMAccess(const UserSeed& user, const std::string& account,
                                         std::string_view grant) const {
  const int64_t now = UnixSeconds(clock_.Now());
  ojson claims;
  claims["iam_id"] = "iam-" + user.id;
  claims["id"] = "iam-" + user.id;
  claims["jti"] = RandomHex(16);
  claims["sub"] = user.email;
  claims["user_name"] = user.email;
  claims["email"] = user.email;
  // "bss" is the account the token acts for, read back by CurrentIAMAccount and Authenticate.
  // "ims" is empty when the account is not among the seeded ones.
  claims["account"] = {{"valid", true}, {"bss", account}, {"ims", imsOf(account)}};
  claims["iat"] = now;
  claims["exp"] = now + settings_.accessLifetime.count();
  claims["iss"] = kIAMIssuer;
  claims["grant_type"] = grant;
  claims["scope"] = "nb";
  claims["client_id"] = settings_.iamClientID;
  return signer_.Sign(claims);
}

// Takes mu_ itself, as redeemRefresh does, so neither may be called with the mutex held. `iam`
// records which endpoint may redeem the token, and UAA tokens are stored with an empty account.
std::string TokenService::issueRefresh(bool iam, std::size_t user, const std::string& account) {
  std::string token = RandomHex(32);
  std::lock_guard<std::mutex> lock(mu_);
  refresh_[token] = {iam, user, account, clock_.Now() + settings_.refreshLifetime};
  refreshOrder_.push_back(token);
  // Past the limit the oldest tokens go first, whether or not they have expired. With a limit of
  // 2, issuing A, B and C brings the table to 3 entries, so A is dropped and B and C remain.
  // refresh_ and refreshOrder_ must hold the same tokens for this to work.
  while (refresh_.size() > settings_.maxRefreshTokens && !refreshOrder_.empty()) {
    refresh_.erase(refreshOrder_.front());
    refreshOrder_.pop_front();
  }
  return token;
}

bool TokenService::redeemRefresh(const std::string& token, bool iam, RefreshGrant& grant) {
  std::lock_guard<std::mutex> lock(mu_);
  // The counter follows the endpoint asked, not the kind of token: a UAA refresh token sent to IAM
  // counts as an IAM refusal.
  int& granted = iam ? counts_.iamGranted : counts_.uaaGranted;
  int& refused = iam ? counts_.iamRefused : counts_.uaaRefused;
  auto it = refresh_.find(token);
  // Unlike an access token, a refresh token is already refused at the moment of its expiry: issued
  // at 100 with a lifetime of 60, it works at 159 but not at 160.
  if (it == refresh_.end() || it->second.iam != iam || clock_.Now() >= it->second.expires) {
    ++refused;
    return false;
  }
  // The grant is copied out before the rotation below erases the entry that `it` points to.
  grant = it->second;
  ++granted;
  // With rotation a token can be redeemed once and leaves both containers together. Without it,
  // the token keeps working until it expires or is pushed out by newer ones, although each refresh
  // also issues another.
  if (settings_.rotateRefreshTokens) {
    refresh_.erase(it);
    refreshOrder_.erase(std::find(refreshOrder_.begin(), refreshOrder_.end(), token));
  }
  return true;
}

// Returns a copy taken under the lock, so the four counts belong to the same moment.
RefreshCounts TokenService::Refreshes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return counts_;
}

TokenReply TokenService::UAA(std::string_view authorization, const FormFields& form) {
  if (!clientMatches(authorization, "cf", "")) {
    return uaaError(401, "unauthorized", "Bad credentials");
  }
  const std::string grant = field(form, "grant_type");
  const UserSeed* user = nullptr;
  if (grant.empty()) {
    return uaaError(400, "invalid_request", "Missing grant type");
  } else if (grant == "password") {
    if (hasField(form, "passcode")) {
      user = userByPasscode(field(form, "passcode"));
    } else {
      const std::string name = field(form, "username");
      const std::string password = field(form, "password");
      if (name.empty() || password.empty()) {
        return uaaError(400, "invalid_request", "A user name and a password are required");
      }
      // The literal user name "apikey" means that the password field holds an API key. IAM has a
      // grant type of its own for this.
      if (name == "apikey") {
        user = userByAPIKey(password);
      } else {
        user = userByEmail(name);
        if (user != nullptr && (user->password.empty() || user->password != password)) {
          user = nullptr;
        }
      }
    }
    // An unknown user, a wrong password, a bad passcode and a bad API key all end here with the
    // same reply.
    if (user == nullptr) return uaaError(401, "unauthorized", "Bad credentials");
  } else if (grant == "refresh_token") {
    RefreshGrant g;
    if (!redeemRefresh(field(form, "refresh_token"), false, g)) {
      return uaaError(401, "invalid-token", "The refresh token is not valid or has expired");
    }
    user = &users_[g.user];
  } else {
    return uaaError(400, "unsupported_grant_type", "Unsupported grant type: " + grant);
  }

  ojson body;
  // `grant` goes into the token as it was sent, so a token obtained by refreshing says
  // "refresh_token" rather than the grant of the first login.
  body["access_token"] = issueUAAAccess(*user, grant);
  body["token_type"] = "bearer";
  body["refresh_token"] = issueRefresh(false, indexOf(user), "");
  body["expires_in"] = settings_.accessLifetime.count();
  body["scope"] = "openid cloud_controller.read cloud_controller.write";
  body["jti"] = RandomHex(16);
  return reply(200, body);
}

TokenReply TokenService::IAM(std::string_view authorization, const FormFields& form) {
  if (!clientMatches(authorization, settings_.iamClientID, settings_.iamClientSecret)) {
    return iamError(401, "NBNIM0401E", "The client id or secret is not correct.");
  }

  // "cloud_iam" is the IAM token itself; "uaa" asks for a UAA pair beside it,
  // issued to the UAA client named in the form.
  bool withUAA = false;
  const std::string responseType = field(form, "response_type");
  std::size_t start = 0;
  // With "cloud_iam,uaa" (13 characters) the first part is 0 to 8, the next starts at 10 and ends
  // at 12, and `start` becomes 14, which ends the loop. Empty parts are skipped, so a missing
  // response type or a trailing comma means the IAM token alone.
  while (start <= responseType.size()) {
    std::size_t comma = responseType.find(',', start);
    if (comma == std::string::npos) comma = responseType.size();
    const std::string part = responseType.substr(start, comma - start);
    if (part == "uaa") {
      withUAA = true;
    } else if (!part.empty() && part != "cloud_iam") {
      return iamError(400, "NBNIM0400E", "The response type '" + part + "' is not supported.");
    }
    start = comma + 1;
  }
  // The response type and UAA client are checked before the grant is looked at, so a request
  // refused here has not used up a rotating refresh token.
  if (withUAA &&
      (field(form, "uaa_client_id") != "cf" || !field(form, "uaa_client_secret").empty())) {
    return iamError(400, "NBNIM0400E", "The UAA client id or secret is not correct.");
  }

  const std::string grant = field(form, "grant_type");
  const UserSeed* user = nullptr;
  std::string account;
  if (grant.empty()) {
    return iamError(400, "NBNIM0400E", "The grant type is missing.");
  } else if (grant == "password") {
    if (hasField(form, "passcode")) {
      user = userByPasscode(field(form, "passcode"));
      if (user == nullptr) return iamError(400, "NBNIM0602E", "The passcode is not valid.");
    } else {
      const std::string name = field(form, "username");
      const std::string password = field(form, "password");
      if (name.empty() || password.empty()) {
        return iamError(400, "NBNIM0400E", "A user name and a password are required.");
      }
      user = userByEmail(name);
      if (user == nullptr || user->password.empty() || user->password != password) {
        return iamError(400, "NBNIM0602E", "The user name or password is not correct.");
      }
    }
  } else if (grant == kAPIKeyGrantType) {
    const std::string key = field(form, "apikey");
    if (key.empty()) return iamError(400, "NBNIM0400E", "The API key is missing.");
    user = userByAPIKey(key);
    if (user == nullptr) return iamError(400, "NBNIM0602E", "The API key is not valid.");
  } else if (grant == "refresh_token") {
    RefreshGrant g;
    if (!redeemRefresh(field(form, "refresh_token"), true, g)) {
      return iamError(400, "NBNIM0407E", "The refresh token is not valid or has expired.");
    }
    user = &users_[g.user];
    account = g.account;
    // A refresh may move the session to another of the user's accounts.
    const std::string wanted = field(form, "bss_account");
    // An empty or unchanged account keeps the one stored with the grant. After a switch from
    // account a1 to a2, the new access token and the new refresh token both carry a2, so later
    // refreshes stay there unless told otherwise.
    if (!wanted.empty() && wanted != account) {
      if (std::find(user->accounts.begin(), user->accounts.end(), wanted) == user->accounts.end()) {
        return iamError(403, "NBNIM0403E", "The account '" + wanted + "' is not available.");
      }
      account = wanted;
    }
  } else {
    return iamError(400, "NBNIM0400E", "The grant type '" + grant + "' is not supported.");
  }
  // Password, passcode and API key logins name no account and get the user's first one, so a
  // seeded user needs at least one account to log in here.
  if (account.empty()) account = user->accounts.front();

  const int64_t now = UnixSeconds(clock_.Now());
  ojson body;
  body["access_token"] = issueIAMAccess(*user, account, grant);
  body["refresh_token"] = issueRefresh(true, indexOf(user), account);
  // The UAA pair is independent of the IAM one: its refresh token has its own table entry and can
  // be redeemed only at the UAA endpoint.
  if (withUAA) {
    body["uaa_token"] = issueUAAAccess(*user, grant);
    body["uaa_refresh_token"] = issueRefresh(false, indexOf(user), "");
  }
  body["token_type"] = "Bearer";
  body["expires_in"] = settings_.accessLifetime.count();
  // The lifetime is given both as a duration and as a point in time: at 1000 with a lifetime of
  // 3600, "expires_in" is 3600 and "expiration" is 4600.
  body["expiration"] = now + settings_.accessLifetime.count();
  body["scope"] = "nb";
  return reply(200, body);
}

// Expects the token without its scheme. An invalid, expired or UAA token and one without a usable
// account all give "", the value ServiceState::Master takes to mean that the token stands for no
// account.
std::string TokenService::CurrentIAMAccount(std::string_view token) const {
  const CheckedToken checked = checkToken(signer_, token, kIAMIssuer, UnixSeconds(clock_.Now()));
  if (checked.standing != TokenStanding::Current) return "";
  const auto account = checked.claims.find("account");
  if (account == checked.claims.end() || !account->is_object()) return "";
  const auto bss = account->find("bss");
  return bss != account->end() && bss->is_string() ? bss->get<std::string>() : "";
}

Outcome<Identity> TokenService::Authenticate(std::string_view iamHeader, std::string_view uaaHeader,
                                             std::string_view accountHeader) const {
  const int64_t now = UnixSeconds(clock_.Now());
  struct Check {
    std::string_view header;
    std::string_view issuer;
    const char* code;
    const char* what;
    const char* headerName;
  };
  const Check checks[] = {
      {iamHeader, kIAMIssuer, "A0001", "IAM access token", "Authorization"},
      {uaaHeader, kUAAIssuer, "A0002", "UAA access token", "X-Auth-UAA-Token"},
  };
  nlohmann::json claims[2];
  // The IAM token is checked first and the first failure is returned, so a request lacking both
  // tokens is told only about the IAM one.
  for (int i = 0; i < 2; ++i) {
    const Check& c = checks[i];
    const std::string what(c.what);
    if (c.header.empty()) {
      return refuse::Unauthenticated(
          c.code, "The " + what + " is missing: send it in the " + c.headerName + " header.");
    }
    CheckedToken checked = checkToken(signer_, bearerToken(c.header), c.issuer, now);
    if (checked.standing == TokenStanding::Invalid) {
      return refuse::Unauthenticated(
          c.code, "The " + what + " in the " + c.headerName + " header is not valid.");
    }
    // Expiry has one code for both tokens, while missing and invalid ones use the code of their
    // own kind; the client can thus tell when refreshing is the answer.
    if (checked.standing == TokenStanding::Expired) {
      return refuse::Unauthenticated("A0003",
                                     "The " + what + " has expired. Log in again or refresh it.");
    }
    claims[i] = std::move(checked.claims);
  }

  Identity id;
  id.email = claims[0].value("email", "");
  id.userID = claims[1].value("user_id", "");
  const auto account = claims[0].find("account");
  if (account != claims[0].end() && account->is_object()) id.account = account->value("bss", "");
  // Each token is valid by itself at this point; comparing the user names stops a request from
  // pairing one user's IAM token with another user's UAA token.
  if (claims[1].value("user_name", "") != claims[0].value("user_name", "")) {
    return refuse::Unauthenticated("A0005",
                                   "The UAA and IAM access tokens belong to different users.");
  }
  if (accountHeader.empty()) {
    return refuse::Unauthenticated("A0004", "The X-Auth-Resource-Account header is missing.");
  }
  // The header cannot choose an account, only confirm the one in the IAM token. To act for another
  // account, the client first refreshes its IAM token with "bss_account".
  if (accountHeader != id.account) {
    return refuse::Unauthenticated("A0004", "The account '" + std::string(accountHeader) +
                                                "' is not the account of the IAM access token.");
  }
  return id;
}

}  // namespace kelvane::sim
