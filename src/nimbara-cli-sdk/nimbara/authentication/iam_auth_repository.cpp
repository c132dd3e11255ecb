/*
 * Obtains tokens from the IAM service and stores them in `config`. The public methods differ in
 * the grant fields they hand to getToken, which adds the client credentials and common fields,
 * sends the request, sorts the reply and saves both token pairs. The login methods pass on its
 * outcome, while the refresh methods answer with the IAM token read back from `config`. A refresh
 * also takes its refresh token from there, so each success supplies the input of the next refresh.
 */
#include "nimbara-cli-sdk/nimbara/authentication/iam_auth_repository.h"

#include "nimbara-cli-sdk/nimbara/authentication/token_request.h"

namespace nbsdk::authentication {

MaybeError iamAuthRepository::AuthenticateAPIKey(const std::string& apiKey) {
  return getToken({{"grant_type", {kIAMAPIKeyGrantType}}, {"apikey", {apiKey}}});
}

MaybeError iamAuthRepository::AuthenticatePassword(const std::string& username,
                                                   const std::string& password) {
  return getToken(
      {{"grant_type", {"password"}}, {"username", {username}}, {"password", {password}}});
}

MaybeError iamAuthRepository::AuthenticateSSO(const std::string& passcode) {
  return getToken({{"grant_type", {"password"}}, {"passcode", {passcode}}});
}

Result<std::string> iamAuthRepository::RefreshToken() {
  // The refresh token is read at the time of the call, so when refreshShared has reloaded the
  // files first, the request carries the token just read.
  if (MaybeError err = getToken(
          {{"grant_type", {"refresh_token"}}, {"refresh_token", {config.IAMRefreshToken()}}})) {
    return *err;
  }
  return config.IAMToken();
}

Result<std::string> iamAuthRepository::RefreshTokenWithUpdatedAccounts(
    const core_config::AccountsInfo& accounts) {
  // The same grant as RefreshToken; the two account fields are what ask for the move.
  if (MaybeError err = getToken({{"grant_type", {"refresh_token"}},
                                 {"refresh_token", {config.IAMRefreshToken()}},
                                 {"bss_account", {accounts.AccountID}},
                                 {"ims_account", {accounts.IMSAccountID}}})) {
    return *err;
  }
  return config.IAMToken();
}

MaybeError iamAuthRepository::getToken(const rest::Values& fields) {
  rest::Request request("POST", IAMTokenEndpoint(config.APIEndpoint()) + "/oidc/token");
  request.Set("Authorization", BasicAuthorization(IAMClientID(), IAMClientSecret()));
  // One reply has to fill both pairs stored below, so the request asks for the IAM and the UAA
  // tokens together.
  request.Field("response_type", "cloud_iam,uaa");
  request.Field("uaa_client_id", "cf");
  request.Field("uaa_client_secret", "");
  // A name with several values is sent as one field per value.
  for (const auto& [name, values] : fields) {
    for (const std::string& v : values) request.Field(name, v);
  }
  IAMTokenResponse tokens;
  IAMError problem;
  const rest::DoResult reply =
      SendTokenRequest(client, request, rest::Target::JSON(tokens), rest::Target::JSON(problem));
  // Returning before the setters leaves the stored tokens as they were when a request fails.
  if (MaybeError err = ClassifyReply(reply, tokens.AccessToken, problem.ErrorCode,
                                     problem.Description, kIAMInvalidTokenCode)) {
    return err;
  }
  // The reply has a single token type, which prefixes both access tokens; refresh tokens are
  // stored bare.
  config.SetIAMToken(tokens.TokenType + " " + tokens.AccessToken);
  config.SetIAMRefreshToken(tokens.RefreshToken);
  config.SetUAAToken(tokens.TokenType + " " + tokens.UAAAccessToken);
  config.SetUAARefreshToken(tokens.UAARefreshToken);
  return std::nullopt;
}

std::unique_ptr<IAMAuthRepository> NewIAMAuthRepository(core_config::ReadWriter& config,
                                                        rest::Client client) {
  return std::make_unique<iamAuthRepository>(config, std::move(client));
}

}  // namespace nbsdk::authentication
