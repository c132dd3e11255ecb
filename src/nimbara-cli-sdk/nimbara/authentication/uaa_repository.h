#pragma once

// The client of the Cloud Foundry side's UAA server: one token request per
// operation, the tokens of a successful reply stored in the Cloud Foundry
// file.

#include <memory>
#include <string>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/common/rest/client.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/core_config.h"

namespace nbsdk::authentication {

class UAARepository {
 public:
  virtual ~UAARepository() = default;
  virtual MaybeError AuthenticateAPIKey(const std::string& apiKey) = 0;
  virtual MaybeError AuthenticatePassword(const std::string& username,
                                          const std::string& password) = 0;
  virtual MaybeError AuthenticateSSO(const std::string& passcode) = 0;
  // The new access token as stored: type, one blank, token.
  virtual Result<std::string> RefreshToken() = 0;
};

class uaaRepository : public UAARepository {
 public:
  uaaRepository(core_config::ReadWriter& configuration, rest::Client restClient)
      : config(configuration), client(std::move(restClient)) {}

  MaybeError AuthenticateAPIKey(const std::string& apiKey) override;
  MaybeError AuthenticatePassword(const std::string& username,
                                  const std::string& password) override;
  MaybeError AuthenticateSSO(const std::string& passcode) override;
  Result<std::string> RefreshToken() override;

 private:
  MaybeError getAuthToken(const rest::Values& fields);

  core_config::ReadWriter& config;
  rest::Client client;
};

std::unique_ptr<UAARepository> NewUAARepository(core_config::ReadWriter& config,
                                                rest::Client client);

// "invalid-token": the UAA server's code for a token it will not take.
inline constexpr const char* kUAAInvalidTokenCode = "invalid-token";

}  // namespace nbsdk::authentication
