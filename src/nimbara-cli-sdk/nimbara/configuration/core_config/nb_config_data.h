#pragma once

// The host CLI's own configuration file.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nimbara-cli-sdk/nimbara/configuration/persistor.h"
#include "nimbara-cli-sdk/nimbara/models/account.h"
#include "nimbara-cli-sdk/nimbara/models/plugin_repo.h"

namespace nbsdk::core_config {

// Keys of a file that match no field, at the top level and inside the known
// objects, in the order the file had them. A newer host CLI may write more
// than we know; a rewrite by this program (a token refresh) must keep them.
struct CarriedKeys {
  nlohmann::ordered_json top = nlohmann::ordered_json::object();
  nlohmann::ordered_json account = nlohmann::ordered_json::object();
  std::vector<nlohmann::ordered_json> pluginRepos;  // one per entry of the list
};

struct NBConfigData : configuration::Persistable {
  std::string Region;
  std::string IAMToken;  // type, one blank, token
  std::string IAMRefreshToken;
  models::Account Account;
  std::vector<models::PluginRepo> PluginRepos;
  std::string Locale;        // carried along, not read here
  std::string Trace;         // carried along, not read here
  std::string ColorEnabled;  // carried along, not read here
  int HTTPTimeout = 0;
  std::string CLIInfoEndpoint;
  bool CheckCLIVersionDisabled = false;
  bool UsageStatsDisabled = false;

  CarriedKeys carried;

  MaybeError DecodeJSON(std::string_view text) override;
  Result<std::string> EncodeJSON() const override;
};

}  // namespace nbsdk::core_config
