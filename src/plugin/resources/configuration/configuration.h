#pragma once

// The plug-in's own settings keys, the constants of the commands, the service
// API base URL and the endpoint probe.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/plugin/plugin_config.h"
#include "plugin/resources/configuration/deployment.h"

namespace kelvane::resources::configuration {

inline constexpr const char* ConfigAPIEndpoint = "api-endpoint";
inline constexpr const char* ConfigVersionKey = "api-version";
inline constexpr const char* ConfigSSLKey = "api-skip-ssl-validation";
inline constexpr const char* LatestVersionValueFlag = "latest-version";
inline constexpr const char* LatestVersionCheckedFlag = "latest-version-checked";
// When the last lookup of the latest version failed (RFC 3339): a repository
// that does not answer is not asked again for LatestVersionRetryThresh, so
// that it does not cost every command the lookup's time-out.
inline constexpr const char* LatestVersionFailedFlag = "latest-version-failed";

inline constexpr const char* APIVersionDefault = "v1";
inline constexpr bool APISkipSSLDefault = false;

inline constexpr const char* ConfigInitHostFlag = "host";
inline constexpr const char* ConfigFerraneUserFlag = "ferrane-username";
inline constexpr const char* ConfigFerraneAPIFlag = "ferrane-api-key";

inline constexpr const char* DefaultMachineType = "free";
inline constexpr int64_t DefaultWorkerNum = 1;
inline constexpr const char* DefaultIsolation = "public";
inline constexpr const char* DefaultBilling = "hourly";
inline constexpr const char* DefaultWebhookLevel = "Warning";

inline constexpr int64_t LatestVersionCheckThresh = 86400;  // seconds
inline constexpr int64_t LatestVersionRetryThresh = 3600;   // seconds

// The service configuration the configuration resource returns. Decoded to
// test the endpoint and then dropped: nothing in it is kept or written.
struct NimbaraConfig {
  std::string UAAURL, NimbaraURL, UaaClientID, UaaClientSecret, IamURL, IamPAPURL, IamPDPURL,
      IamClientID, IamClientSecret, EnvName, AccountURL;
};
void from_json(const nlohmann::json& j, NimbaraConfig& c);

// The configuration resource's error reply.
struct ConfigErrorReply {
  std::string ErrorMessage;  // "errorMessage"; not empty marks a failure
  int64_t ErrorType = 0;     // "errorCode"
};
void from_json(const nlohmann::json& j, ConfigErrorReply& r);

// The setting as text: the environment variable named exactly like the key
// when it is set and not empty, else the stored value, else the default.
std::string GetConfigWithDefault(const std::string& key, const std::string& fallback,
                                 nbsdk::plugin::PluginConfig& config);

// Stores the value and mirrors it into this process's environment, so later
// reads in the run agree with it. Returns the store's error: the mirror lasts
// only for this run, so a caller whose job is to keep the value must not
// report success when the file was not written.
nbsdk::MaybeError SetConfig(const std::string& key, const nlohmann::json& value,
                            nbsdk::plugin::PluginConfig& config);

// "<endpoint>/<version>", nothing trimmed.
std::string GetPellorAPIBaseURL(nbsdk::plugin::PluginConfig& config);

// Asks the configured endpoint for its configuration resource.
nbsdk::MaybeError ImportConfigFromPellorAPI(nbsdk::plugin::PluginConfig& config);

}  // namespace kelvane::resources::configuration
