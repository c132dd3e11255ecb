#include "nimbara-cli-sdk/nimbara/authentication/refresh.h"

#include "nimbara-cli-sdk/nimbara/authentication/iam_auth_repository.h"
#include "nimbara-cli-sdk/nimbara/authentication/uaa_repository.h"

namespace nbsdk::authentication {

Result<std::string> RefreshUAAToken(core_config::ReadWriter& config) {
  return uaaRepository(config, rest::Client{}).RefreshToken();
}

Result<std::string> RefreshIAMToken(core_config::ReadWriter& config) {
  return iamAuthRepository(config, rest::Client{}).RefreshToken();
}

}  // namespace nbsdk::authentication
