#pragma once

// What the UAA and IAM clients share: the OAuth client settings, the basic
// credentials header and the wire records.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/common/rest/client.h"

namespace nbsdk::authentication {

// The host CLI's OAuth client at the IAM service. The build's defaults can
// be replaced for a run with NIMBARA_IAM_CLIENT_ID and
// NIMBARA_IAM_CLIENT_SECRET (a set variable wins, even an empty one).
std::string IAMClientID();
std::string IAMClientSecret();

// "Basic " and the standard Base64 of "id:secret".
std::string BasicAuthorization(std::string_view clientID, std::string_view secret);

std::string Base64Encode(std::string_view data);

// The IAM service's base URL for an API endpoint: the first run of non-dot
// characters after an "http://" or "https://" scheme becomes "iam", when a
// dot and at least one more character follow it. Anything else comes back
// unchanged.
std::string IAMTokenEndpoint(std::string_view apiEndpoint);

struct UAATokenResponse {
  std::string AccessToken;
  std::string TokenType;
  std::string RefreshToken;
};

struct UAAError {
  std::string ErrorCode;
  std::string Description;
};

struct IAMTokenResponse {
  std::string AccessToken;
  std::string RefreshToken;
  std::string UAAAccessToken;
  std::string UAARefreshToken;
  std::string TokenType;
};

struct IAMError {
  std::string ErrorCode;
  std::string Description;
};

// Decoding follows the usual JSON record rules: keys not named are ignored,
// missing keys leave the field empty, null leaves the record as it is, and
// anything else that is not an object, or a field that is not a string, is an
// error.
void from_json(const nlohmann::json& j, UAATokenResponse& r);
void from_json(const nlohmann::json& j, UAAError& r);
void from_json(const nlohmann::json& j, IAMTokenResponse& r);
void from_json(const nlohmann::json& j, IAMError& r);

// Sends a token request. Its body holds a password, an API key or a refresh
// token, which a redirect must never carry to another scheme, host or port:
// such a redirect is the reply's error instead, naming where it led.
rest::DoResult SendTokenRequest(const rest::Client& client, rest::Request& request,
                                const rest::Target& success, const rest::Target& failure);

// Sorts a token reply into success (no error) or the error to return. Only
// a 2xx reply that carries an access token is a success; an error reply
// whose code is `invalidTokenCode` is an InvalidTokenError and any other
// error reply, with or without a code, a ServerError.
MaybeError ClassifyReply(const rest::DoResult& reply, const std::string& accessToken,
                         const std::string& errorCode, const std::string& description,
                         std::string_view invalidTokenCode);

}  // namespace nbsdk::authentication
