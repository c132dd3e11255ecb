/*
 * Obtains tokens from the UAA server and stores them in `config`. Each login or refresh chooses
 * its grant fields and leaves the rest to getAuthToken, which sends the request and saves the new
 * pair once ClassifyReply reports no error. RefreshToken takes the stored refresh token as input
 * and returns the access token that the same call has just stored.
 */
#include "nimbara-cli-sdk/nimbara/authentication/uaa_repository.h"

#include "nimbara-cli-sdk/nimbara/authentication/token_request.h"

namespace nbsdk::authentication {
namespace {

// The Cloud Foundry CLI's public client: no secret.
constexpr const char* kUAAClientID = "cf";

}  // namespace

MaybeError uaaRepository::AuthenticateAPIKey(const std::string& apiKey) {
  // An API key travels as the password of the fixed user name "apikey", so the server sees an
  // ordinary password grant.
  return AuthenticatePassword("apikey", apiKey);
}

MaybeError uaaRepository::AuthenticatePassword(const std::string& username,
                                               const std::string& password) {
  return getAuthToken(
      {{"grant_type", {"password"}}, {"username", {username}}, {"password", {password}}});
}

MaybeError uaaRepository::AuthenticateSSO(const std::string& passcode) {
  return getAuthToken({{"grant_type", {"password"}}, {"passcode", {passcode}}});
}

Result<std::string> uaaRepository::RefreshToken() {
  if (MaybeError err = getAuthToken(
          {{"grant_type", {"refresh_token"}}, {"refresh_token", {config.UAARefreshToken()}}})) {
    // On failure the caller gets the error and not the old access token, which is still in
    // `config`.
    return *err;
  }
  return config.UAAToken();
}

MaybeError uaaRepository::getAuthToken(const rest::Values& fields) {
  rest::Request request("POST", config.AuthenticationEndpoint() + "/oauth/token");
  // The empty secret still leaves the colon in place: "cf:" is encoded as "Y2Y6".
  request.Set("Authorization", BasicAuthorization(kUAAClientID, ""));
  request.Field("scope", "");
  for (const auto& [name, values] : fields) {
    for (const std::string& v : values) request.Field(name, v);
  }
  UAATokenResponse tokens;
  UAAError problem;
  const rest::DoResult reply =
      SendTokenRequest(client, request, rest::Target::JSON(tokens), rest::Target::JSON(problem));
  // The stored pair is replaced only past this point, so a refused refresh leaves it unchanged.
  if (MaybeError err = ClassifyReply(reply, tokens.AccessToken, problem.ErrorCode,
                                     problem.Description, kUAAInvalidTokenCode)) {
    return err;
  }
  // Type and token are joined here because UAAToken hands the text back in this form.
  config.SetUAAToken(tokens.TokenType + " " + tokens.AccessToken);
  config.SetUAARefreshToken(tokens.RefreshToken);
  return std::nullopt;
}

std::unique_ptr<UAARepository> NewUAARepository(core_config::ReadWriter& config,
                                                rest::Client client) {
  return std::make_unique<uaaRepository>(config, std::move(client));
}

}  // namespace nbsdk::authentication
