#pragma once

// The plug-in's view of the user's session and of its own place on disk.
// Values are read from the host configuration at the moment of each call;
// the context caches nothing itself.

#include <memory>
#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/core_config.h"
#include "nimbara-cli-sdk/nimbara/models/organization.h"
#include "nimbara-cli-sdk/nimbara/models/space.h"
#include "nimbara-cli-sdk/plugin/plugin_config.h"

namespace nbsdk::plugin {

// The current organisation and space, carrying the configuration's fields.
struct Organization : models::OrganizationFields {};
struct Space : models::SpaceFields {};

// Gets new access tokens from the token services and stores them in the
// configuration (both pairs for an IAM refresh). Answers the new access token
// as stored: type, one blank, token.
class TokenRefresher {
 public:
  virtual ~TokenRefresher() = default;
  virtual Result<std::string> RefreshUAAToken(core_config::ReadWriter& config) = 0;
  virtual Result<std::string> RefreshIAMToken(core_config::ReadWriter& config) = 0;
};

// The refresher the context uses unless it is given another. With a lock
// file, runs that refresh at the same moment take turns, and the later ones
// use the tokens the first stored (authentication::RefreshUAATokenShared).
std::unique_ptr<TokenRefresher> NewTokenServiceRefresher(std::string lock_file = "");

// The lock file of token refreshes, in the plug-in's directory.
inline constexpr const char* kTokenLockFile = "tokens.lock";

class PluginContext {
 public:
  virtual ~PluginContext() = default;
  virtual std::string APIEndpoint() = 0;
  virtual std::string APIVersion() = 0;
  // The IAM token's account ("bss" in its "account" claim), also when that
  // comes out empty; the stored account only when there is no IAM token.
  virtual std::string AccountID() = 0;
  virtual std::string AuthenticationEndpoint() = 0;
  // NIMBARA_COLOR when set and not empty, else the host's setting.
  virtual std::string ColorEnabled() = 0;
  // NIMBARA_PLUGIN_NAMESPACE, empty when unset.
  virtual std::string CommandNamespace() = 0;
  virtual Organization CurrentOrg() = 0;
  virtual Space CurrentSpace() = 0;
  virtual std::string DopplerEndpoint() = 0;
  virtual int HTTPTimeout() = 0;
  virtual bool HasAPIEndpoint() = 0;
  virtual bool HasOrganization() = 0;
  virtual bool HasSpace() = 0;
  virtual std::string IAMRefreshToken() = 0;
  virtual std::string IAMToken() = 0;
  virtual bool IsLoggedIn() = 0;
  virtual bool IsSSLDisabled() = 0;
  virtual std::string Locale() = 0;
  virtual std::string LoggregatorEndpoint() = 0;
  // The same store on every call.
  virtual nbsdk::plugin::PluginConfig& PluginConfig() = 0;
  virtual std::string PluginDirectory() = 0;
  virtual Result<std::string> RefreshIAMToken() = 0;
  virtual Result<std::string> RefreshUAAToken() = 0;
  virtual std::string Region() = 0;
  // NIMBARA_TRACE when set and not empty, else the host's setting.
  virtual std::string Trace() = 0;
  virtual std::string UAAEndpoint() = 0;
  virtual std::string UAARefreshToken() = 0;
  virtual std::string UAAToken() = 0;
  virtual std::string UserEmail() = 0;
  virtual std::string UserGUID() = 0;
  virtual std::string Username() = 0;
};

// The plug-in's directory is config_helpers::PluginDir of its name and its
// settings file config.json in there. No file is touched and no directory is
// made here. Without a refresher the token services are used, taking turns
// through kTokenLockFile in the plug-in's directory.
std::unique_ptr<PluginContext> NewPluginContext(std::string_view plugin_name,
                                                std::shared_ptr<core_config::ReadWriter> config,
                                                std::unique_ptr<TokenRefresher> refresher = {});

}  // namespace nbsdk::plugin
