#pragma once

// The Cloud Foundry configuration file, format version 3. The host CLI and
// the Cloud Foundry CLI share it; a file of any other version holds no login
// state for us.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nimbara-cli-sdk/nimbara/configuration/persistor.h"
#include "nimbara-cli-sdk/nimbara/models/organization.h"
#include "nimbara-cli-sdk/nimbara/models/plugin_repo.h"
#include "nimbara-cli-sdk/nimbara/models/space.h"

namespace nbsdk::core_config {

inline constexpr int kCFConfigVersion = 3;

struct CFConfigData : configuration::Persistable {
  int ConfigVersion = 0;  // written as 3 whatever it holds
  std::string Target;
  std::string APIVersion;
  std::string AuthorizationEndpoint;
  std::string LoggregatorEndPoint;
  std::string DopplerEndPoint;
  std::string UaaEndpoint;
  std::string RoutingAPIEndpoint;
  std::string AccessToken;  // type, one blank, token
  std::string CFOAuthClient;
  std::string CFOAuthClientSecret;
  std::string SSHOAuthClient;
  std::string RefreshToken;
  models::OrganizationFields OrganizationFields;
  // The quota's "total_reserved_route_ports": a number kept as its text,
  // left out when empty.
  std::string ReservedRoutePorts;
  models::SpaceFields SpaceFields;
  bool SSLDisabled = false;
  unsigned AsyncTimeout = 0;
  std::string Trace;
  std::string ColorEnabled;
  std::string Locale;
  std::vector<models::PluginRepo> PluginRepos;
  std::string MinCLIVersion;
  std::string MinRecommendedCLIVersion;

  // Keys no field matches, kept for the rewrite (see CarriedKeys).
  struct Carried {
    nlohmann::ordered_json top = nlohmann::ordered_json::object();
    nlohmann::ordered_json organization = nlohmann::ordered_json::object();
    nlohmann::ordered_json quota = nlohmann::ordered_json::object();
    nlohmann::ordered_json space = nlohmann::ordered_json::object();
    std::vector<nlohmann::ordered_json> pluginRepos;
  } carried;

  // Fills from the file, then applies the version rule: anything but version
  // 3 empties the whole record and is not an error.
  MaybeError DecodeJSON(std::string_view text) override;
  Result<std::string> EncodeJSON() const override;

  void ClearOrganization() {
    OrganizationFields = {};
    ReservedRoutePorts.clear();
    carried.organization = nlohmann::ordered_json::object();
    carried.quota = nlohmann::ordered_json::object();
  }
  void ClearSpace() {
    SpaceFields = {};
    carried.space = nlohmann::ordered_json::object();
  }
};

}  // namespace nbsdk::core_config
