#pragma once

// Deployment settings: where the production and staging platforms live. Each
// has a build-time default and a run-time override by environment variable,
// for development against a local service and for tests.

#include <string>

namespace kelvane::resources::configuration {

// The production service endpoint, scheme and host (KELVANE_SERVICE_ENDPOINT).
std::string APIEndpointDefault();
// The staging service endpoint (KELVANE_STAGE_SERVICE_ENDPOINT).
std::string StageAPIEndpoint();
// Host names looked for, by containment, in the host CLI's API endpoint
// (KELVANE_PLATFORM_API_HOST, KELVANE_STAGE_PLATFORM_API_HOST).
std::string PlatformAPIHost();
std::string StagePlatformAPIHost();
// Plug-in repositories, scheme and host (KELVANE_PLUGIN_REPO, KELVANE_STAGE_PLUGIN_REPO).
std::string PluginRepo();
std::string StagePluginRepo();
// The release listing of this plug-in in the production repository.
std::string PluginEndpointDefault();

}  // namespace kelvane::resources::configuration
