/*
 * Answers a plug-in's questions about the session by forwarding to the shared host configuration
 * at call time, so tokens stored there by a refresh show up in the next read. For colour and trace
 * an environment variable comes first, and the command namespace comes from the environment alone.
 * NewPluginContext works out the plug-in's directory, settles on a refresher and builds the
 * context, which then owns both the settings store and that refresher. The refresher is handed the
 * same configuration object the getters read.
 */
#include "nimbara-cli-sdk/plugin/plugin_context.h"

#include <utility>

#include "nimbara-cli-sdk/nimbara/authentication/refresh.h"
#include "nimbara-cli-sdk/nimbara/configuration/config_helpers/config_helpers.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/iam_token_info.h"

namespace nbsdk::plugin {
namespace {

// A variable that is set and not empty wins over the host's setting.
std::string overridden(const char* variable, std::string configured) {
  // A variable set to an empty text counts as unset, so it cannot blank out the host's setting.
  // The configured value is an argument, so the host configuration is asked even when the variable
  // wins.
  std::string v = config_helpers::detail::env(variable);
  return v.empty() ? configured : v;
}

// Refreshes through the UAA and IAM token services, each call with a client of
// its own over the default HTTP client; with a lock file, in turn with the
// other runs that take it.
class tokenServiceRefresher : public TokenRefresher {
 public:
  explicit tokenServiceRefresher(std::string lock_file) : lockFile_(std::move(lock_file)) {}

  Result<std::string> RefreshUAAToken(core_config::ReadWriter& config) override {
    if (lockFile_.empty()) return authentication::RefreshUAAToken(config);
    return authentication::RefreshUAATokenShared(config, lockFile_);
  }
  Result<std::string> RefreshIAMToken(core_config::ReadWriter& config) override {
    if (lockFile_.empty()) return authentication::RefreshIAMToken(config);
    return authentication::RefreshIAMTokenShared(config, lockFile_);
  }

 private:
  // Empty selects the plain refresh calls; otherwise UAA and IAM refreshes both take turns on this
  // one file.
  std::string lockFile_;
};

class pluginContext : public PluginContext {
 public:
  pluginContext(std::shared_ptr<core_config::ReadWriter> core_config, std::string plugin_path,
                std::unique_ptr<TokenRefresher> refresher)
      : coreConfig(std::move(core_config)),
        pluginConfig(std::make_shared<configuration::DiskPersistor>(
            config_helpers::JoinPath({plugin_path, "config.json"}))),
        pluginPath(std::move(plugin_path)),
        refresher_(std::move(refresher)) {}

  std::string APIEndpoint() override { return coreConfig->APIEndpoint(); }
  std::string APIVersion() override { return coreConfig->APIVersion(); }
  std::string AccountID() override {
    // Read once, so the test for empty and the decoding below work on the same token.
    std::string token = coreConfig->IAMToken();
    if (!token.empty()) return core_config::NewIAMTokenInfo(token).Accounts.AccountID;
    return coreConfig->Account().GUID;
  }
  std::string AuthenticationEndpoint() override { return coreConfig->AuthenticationEndpoint(); }
  std::string ColorEnabled() override {
    return overridden("NIMBARA_COLOR", coreConfig->ColorEnabled());
  }
  std::string CommandNamespace() override {
    return config_helpers::detail::env("NIMBARA_PLUGIN_NAMESPACE");
  }
  Organization CurrentOrg() override { return Organization{coreConfig->OrganizationFields()}; }
  Space CurrentSpace() override { return Space{coreConfig->SpaceFields()}; }
  std::string DopplerEndpoint() override { return coreConfig->DopplerEndpoint(); }
  int HTTPTimeout() override { return coreConfig->HTTPTimeout(); }
  bool HasAPIEndpoint() override { return coreConfig->HasAPIEndpoint(); }
  bool HasOrganization() override { return coreConfig->HasOrganization(); }
  bool HasSpace() override { return coreConfig->HasSpace(); }
  std::string IAMRefreshToken() override { return coreConfig->IAMRefreshToken(); }
  std::string IAMToken() override { return coreConfig->IAMToken(); }
  bool IsLoggedIn() override { return coreConfig->IsLoggedIn(); }
  bool IsSSLDisabled() override { return coreConfig->IsSSLDisabled(); }
  std::string Locale() override { return coreConfig->Locale(); }
  std::string LoggregatorEndpoint() override { return coreConfig->LoggregatorEndpoint(); }
  // The method's name hides the type's inside this class, hence the qualified return type. The
  // reference points into the context and must not outlive it.
  plugin::PluginConfig& PluginConfig() override { return pluginConfig; }
  std::string PluginDirectory() override { return pluginPath; }
  Result<std::string> RefreshIAMToken() override {
    return refresher_->RefreshIAMToken(*coreConfig);
  }
  Result<std::string> RefreshUAAToken() override {
    return refresher_->RefreshUAAToken(*coreConfig);
  }
  std::string Region() override { return coreConfig->Region(); }
  std::string Trace() override { return overridden("NIMBARA_TRACE", coreConfig->Trace()); }
  std::string UAAEndpoint() override { return coreConfig->UAAEndpoint(); }
  std::string UAARefreshToken() override { return coreConfig->UAARefreshToken(); }
  std::string UAAToken() override { return coreConfig->UAAToken(); }
  std::string UserEmail() override { return coreConfig->UserEmail(); }
  std::string UserGUID() override { return coreConfig->UserGUID(); }
  std::string Username() override { return coreConfig->Username(); }

 private:
  std::shared_ptr<core_config::ReadWriter> coreConfig;
  // Must stay declared before pluginPath. Members are initialised in declaration order, and this
  // one builds the path of config.json from plugin_path, which pluginPath then moves from; the
  // other way round, the directory would already be gone from the string.
  pluginConfigImpl pluginConfig;
  std::string pluginPath;
  std::unique_ptr<TokenRefresher> refresher_;
};

}  // namespace

std::unique_ptr<TokenRefresher> NewTokenServiceRefresher(std::string lock_file) {
  return std::make_unique<tokenServiceRefresher>(std::move(lock_file));
}

// The configuration must not be null, since the context uses it without a test. It is shared, so
// the caller may keep its own pointer and will see tokens a refresh stores in it.
std::unique_ptr<PluginContext> NewPluginContext(std::string_view plugin_name,
                                                std::shared_ptr<core_config::ReadWriter> config,
                                                std::unique_ptr<TokenRefresher> refresher) {
  std::string dir = config_helpers::PluginDir(plugin_name);
  // The lock path has to be joined here, before dir is moved into the context. A refresher passed
  // in is used as it is and gets no lock file from this function.
  if (!refresher) {
    refresher = NewTokenServiceRefresher(config_helpers::JoinPath({dir, kTokenLockFile}));
  }
  return std::make_unique<pluginContext>(std::move(config), std::move(dir), std::move(refresher));
}

}  // namespace nbsdk::plugin
