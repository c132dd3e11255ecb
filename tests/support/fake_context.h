/*
 * Getters return public fields, or fixed empty, zero or false answers for what has no field.
 * Fields are read at each call, so a test can change them while the code under test holds the
 * context. A successful refresh overwrites the same token field its getter reads, and a refused
 * one leaves it as it was.
 */
#pragma once

// A plug-in context whose answers the test sets, with a real settings store
// over a file in a temporary directory.

#include <memory>
#include <string>

#include "nimbara-cli-sdk/nimbara/configuration/persistor.h"
#include "nimbara-cli-sdk/plugin/plugin_config.h"
#include "nimbara-cli-sdk/plugin/plugin_context.h"

namespace testsupport {

class FakeContext : public nbsdk::plugin::PluginContext {
 public:
  // The directory given here is also what PluginDirectory reports, so files the code places there
  // lie beside config.json.
  explicit FakeContext(const std::string& dir)
      : dir_(dir),
        config_(std::make_shared<nbsdk::configuration::DiskPersistor>(dir + "/config.json")) {}

  std::string api_endpoint, account_id, iam_token, iam_refresh, uaa_token, uaa_refresh, trace;
  nbsdk::plugin::Organization org;
  nbsdk::plugin::Space space;
  // Calls are counted before the outcome is decided, so refused refreshes count as well.
  int uaa_refreshes = 0, iam_refreshes = 0;
  std::string refreshed_uaa = "bearer new-uaa", refreshed_iam = "Bearer new-iam";
  // One switch for both kinds of refresh.
  bool refresh_fails = false;

  std::string APIEndpoint() override { return api_endpoint; }
  std::string APIVersion() override { return ""; }
  std::string AccountID() override { return account_id; }
  std::string AuthenticationEndpoint() override { return ""; }
  std::string ColorEnabled() override { return ""; }
  std::string CommandNamespace() override { return ""; }
  nbsdk::plugin::Organization CurrentOrg() override { return org; }
  nbsdk::plugin::Space CurrentSpace() override { return space; }
  std::string DopplerEndpoint() override { return ""; }
  int HTTPTimeout() override { return 0; }
  bool HasAPIEndpoint() override { return !api_endpoint.empty(); }
  // This and HasSpace stay false even when a test sets org or space.
  bool HasOrganization() override { return false; }
  bool HasSpace() override { return false; }
  std::string IAMRefreshToken() override { return iam_refresh; }
  std::string IAMToken() override { return iam_token; }
  // Login state follows account_id alone: tokens without an account still count as logged out.
  bool IsLoggedIn() override { return !account_id.empty(); }
  bool IsSSLDisabled() override { return false; }
  std::string Locale() override { return ""; }
  std::string LoggregatorEndpoint() override { return ""; }
  // Hands out the one member by reference, so every caller works on the same settings object.
  nbsdk::plugin::PluginConfig& PluginConfig() override { return config_; }
  std::string PluginDirectory() override { return dir_; }
  nbsdk::Result<std::string> RefreshIAMToken() override {
    ++iam_refreshes;
    if (refresh_fails) return nbsdk::Error("refresh refused");
    iam_token = refreshed_iam;
    return iam_token;
  }
  nbsdk::Result<std::string> RefreshUAAToken() override {
    ++uaa_refreshes;
    if (refresh_fails) return nbsdk::Error("refresh refused");
    uaa_token = refreshed_uaa;
    return uaa_token;
  }
  std::string Region() override { return ""; }
  std::string Trace() override { return trace; }
  std::string UAAEndpoint() override { return ""; }
  std::string UAARefreshToken() override { return uaa_refresh; }
  std::string UAAToken() override { return uaa_token; }
  std::string UserEmail() override { return ""; }
  std::string UserGUID() override { return ""; }
  std::string Username() override { return ""; }

 private:
  std::string dir_;
  nbsdk::plugin::pluginConfigImpl config_;
};

}  // namespace testsupport
