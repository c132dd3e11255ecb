/*
 * Resolves each deployment setting at the time of the call, environment variable first and
 * build-time constant second. Nothing is cached here, so a variable changed during the run counts
 * from the next call.
 */
#include "plugin/resources/configuration/deployment.h"


#include "nimbara-cli-sdk/common/envvars/envvars.h"
#include "plugin/build_settings.h"

namespace kelvane::resources::configuration {
namespace {

std::string Setting(const char* env, const char* built_in) {
  std::string v = nbsdk::envvars::Get(env);
  // An empty variable counts as unset, so it cannot blank out a built-in value.
  return v.empty() ? built_in : v;
}

}  // namespace

std::string APIEndpointDefault() {
  return Setting("KELVANE_SERVICE_ENDPOINT", build::kServiceEndpoint);
}
std::string StageAPIEndpoint() {
  return Setting("KELVANE_STAGE_SERVICE_ENDPOINT", build::kStageServiceEndpoint);
}
std::string PlatformAPIHost() {
  return Setting("KELVANE_PLATFORM_API_HOST", build::kPlatformAPIHost);
}
std::string StagePlatformAPIHost() {
  return Setting("KELVANE_STAGE_PLATFORM_API_HOST", build::kStagePlatformAPIHost);
}
std::string PluginRepo() {
  return Setting("KELVANE_PLUGIN_REPO", build::kPluginRepo);
}
std::string StagePluginRepo() {
  return Setting("KELVANE_STAGE_PLUGIN_REPO", build::kStagePluginRepo);
}
std::string PluginEndpointDefault() {
  // Built on PluginRepo, so KELVANE_PLUGIN_REPO moves the listing too.
  return PluginRepo() + "/nb/list/kelvane";
}

}  // namespace kelvane::resources::configuration
