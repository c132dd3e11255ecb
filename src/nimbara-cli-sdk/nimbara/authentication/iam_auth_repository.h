#pragma once

// The client of the IAM token service: one token request per operation; a
// successful reply renews both pairs, the IAM tokens in the host file and
// the UAA tokens that come with them in the Cloud Foundry file.

#include <memory>
#include <string>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/common/rest/client.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/core_config.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/iam_token_info.h"

namespace nbsdk::authentication {

class IAMAuthRepository {
 public:
  virtual ~IAMAuthRepository() = default;
  virtual MaybeError AuthenticateAPIKey(const std::string& apiKey) = 0;
  virtual MaybeError AuthenticatePassword(const std::string& username,
                                          const std::string& password) = 0;
  // The new IAM access token as stored: type, one blank, token.
  virtual Result<std::string> RefreshToken() = 0;
  // As RefreshToken, with the token moved to the given accounts.
  virtual Result<std::string> RefreshTokenWithUpdatedAccounts(
      const core_config::AccountsInfo& accounts) = 0;
};

class iamAuthRepository : public IAMAuthRepository {
 public:
  iamAuthRepository(core_config::ReadWriter& configuration, rest::Client restClient)
      : config(configuration), client(std::move(restClient)) {}

  MaybeError AuthenticateAPIKey(const std::string& apiKey) override;
  MaybeError AuthenticatePassword(const std::string& username,
                                  const std::string& password) override;
  MaybeError AuthenticateSSO(const std::string& passcode);
  Result<std::string> RefreshToken() override;
  Result<std::string> RefreshTokenWithUpdatedAccounts(
      const core_config::AccountsInfo& accounts) override;

 private:
  MaybeError getToken(const rest::Values& fields);

  core_config::ReadWriter& config;
  rest::Client client;
};

std::unique_ptr<IAMAuthRepository> NewIAMAuthRepository(core_config::ReadWriter& config,
                                                        rest::Client client);

// The IAM service's code for a token it will not take.
inline constexpr const char* kIAMInvalidTokenCode = "NBNIM0407E";
inline constexpr const char* kIAMAPIKeyGrantType = "urn:veltrix:params:oauth:grant-type:apikey";

}  // namespace nbsdk::authentication
