#pragma once

// The cluster service's client: one object per command, holding the user's
// tokens and ids, that checks the tokens before each request, sends it with
// the identity headers and turns every outcome into a result or one error
// text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "lib/claims.h"
#include "lib/records.h"
#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/common/rest/client.h"
#include "nimbara-cli-sdk/common/rest/request.h"
#include "nimbara-cli-sdk/plugin/plugin_context.h"

namespace kelvane::resources::pellor {

struct PellorEndpoint {
  std::string AccessToken;  // the IAM access token, prefix included
  std::string BaseURL;      // endpoint and API version
  std::string AccountID;
  std::string OrgID;
  std::string SpaceID;       // also the space of a service binding
  std::string RefreshToken;  // the IAM refresh token
  std::string UAAToken;
  std::string FerraneUsername;                      // sent only when not empty
  std::string FerraneAPIKey;                        // sent only when not empty; never stored
  nbsdk::plugin::PluginContext* Context = nullptr;  // not owned

  // The clock the token check reads (seconds since the Unix epoch) and the
  // wait after a refresh; tests replace them.
  std::function<int64_t()> Now;
  std::function<void(std::chrono::seconds)> Sleep;
  // Once connected, how long a service call or the configuration download
  // waits for the next byte before it gives up; tests shorten it.
  nbsdk::rest::HTTPClient::Duration IdleTimeout = nbsdk::rest::HTTPClient().IdleTimeout;

  // The request for BaseURL + path with the identity headers, and the body
  // (JSON text) when there is one.
  nbsdk::rest::Request newRequest(const std::string& method, const std::string& path,
                                  const std::optional<std::string>& body) const;

  // Checks the UAA and IAM tokens locally and refreshes an expired one
  // through the context (which serialises refreshes across runs), waiting a
  // second after a refresh. The error is the one a request then fails with.
  nbsdk::MaybeError checkTokens();
  // The IAM half of that check alone: the token a cluster master takes.
  // `refreshError`, when given, receives the refresh's own error, which the
  // returned one words for the user. `claims`, when given, receives the
  // claims of the IAM token the check leaves in force: the renewed one after
  // a refresh, else the context's; nullopt when that token does not decode,
  // the refresh failed or there is no context.
  nbsdk::MaybeError checkIAMToken(nbsdk::MaybeError* refreshError = nullptr,
                                  std::optional<lib::RegisteredClaims>* claims = nullptr);

  // Checks and refreshes the tokens, sends the request and decodes a
  // successful reply into `result` when it names one. `finish`, when given,
  // completes the decoding of a reply that `result` streamed; its error
  // counts as the reply's decoding error.
  nbsdk::MaybeError makeRequest(const std::string& method, const std::string& path,
                                const std::optional<std::string>& body,
                                const nbsdk::rest::Target& result = nbsdk::rest::Target(),
                                const std::function<nbsdk::MaybeError()>& finish = {});

  // Service operations.
  nbsdk::Result<std::vector<lib::Cluster>> GetAllClusters();
  // The same list, each cluster handed to `each` as it arrives; nothing of
  // the list is kept. On failure some clusters may have been handed over.
  nbsdk::MaybeError EachCluster(const std::function<void(const lib::Cluster&)>& each);
  nbsdk::Result<lib::Cluster> GetCluster(const std::string& cluster);
  nbsdk::MaybeError CreateCluster(const lib::ClusterConfig& config);
  nbsdk::MaybeError RemoveCluster(const std::string& cluster);
  nbsdk::Result<std::vector<lib::Worker>> GetClusterWorkers(const std::string& cluster);
  // The same list, each worker handed to `each` as it arrives.
  nbsdk::MaybeError EachClusterWorker(const std::string& cluster,
                                      const std::function<void(const lib::Worker&)>& each);
  nbsdk::MaybeError AddClusterWorkers(const std::string& cluster, int64_t count);
  nbsdk::Result<lib::Worker> GetWorker(const std::string& worker);
  nbsdk::MaybeError UpdateClusterWorker(const std::string& cluster, const std::string& worker,
                                        const lib::Command& command);
  nbsdk::MaybeError RemoveClusterWorker(const std::string& cluster, const std::string& worker);
  nbsdk::MaybeError AddClusterSubnet(const std::string& cluster, const std::string& subnet);
  nbsdk::Result<lib::ServiceBindResponse> BindServiceToNamespace(const std::string& cluster,
                                                                 const std::string& namespaceID,
                                                                 const std::string& instance);
  nbsdk::MaybeError RegisterWebhook(const std::string& cluster, const lib::ClusterWebhook& webhook);
  nbsdk::Result<std::vector<std::string>> GetDataCenters();
  nbsdk::Result<lib::MachineTypes> GetDataCenterMachineTypes(const std::string& dataCenter);
  nbsdk::Result<std::vector<lib::VLAN>> GetDataCenterVLANs(const std::string& dataCenter);
  nbsdk::Result<std::vector<lib::Subnet>> GetSubnets();
  nbsdk::MaybeError SetCredentials();
  nbsdk::MaybeError UnsetCredentials();

  // Configuration download: the path of the Kubernetes configuration file
  // unpacked into baseDir/cluster.
  nbsdk::Result<std::string> StoreKubeConfig(const std::string& cluster,
                                             const std::string& baseDir);
  // Checks and refreshes the tokens as every request does, then streams the
  // reply of a GET on the service path into the file; on failure the file
  // is removed.
  nbsdk::MaybeError DownloadBinary(const std::string& path, const std::string& destination);

  // The texts the trace and error texts must never show: the tokens, with
  // and without their type prefix, and the infrastructure API key.
  std::vector<std::string> secrets() const;
};

// A client filled from the context. Only the credentials command passes
// infrastructure values; every other command passes two empty texts.
PellorEndpoint GetPellorEndpoint(nbsdk::plugin::PluginContext& context,
                                 const std::string& ferraneUsername,
                                 const std::string& ferraneAPIKey);

// The base URL with its path and `path` joined and cleaned: repeated slashes
// collapsed, "." and ".." resolved, no trailing slash. Fails when the base
// does not parse.
nbsdk::Result<std::string> ParseURL(const std::string& base, const std::string& path);

// One path segment, percent-encoded so that no byte of it can end the
// segment, start a query or step to another directory.
std::string PathSegment(std::string_view value);

// The compact JSON text of a value: records that render themselves use
// their own JSON(), anything else goes through nlohmann's to_json. A value
// that has no JSON form (text that is not UTF-8, for one) gives an error.
template <class T>
nbsdk::Result<std::string> PrintJSON(const T& value) {
  try {
    if constexpr (requires {
                    { value.JSON() } -> std::convertible_to<std::string>;
                  }) {
      return std::string(value.JSON());
    } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
      return value.dump();
    } else {
      return nlohmann::json(value).dump();
    }
  } catch (const std::exception& e) {
    return nbsdk::rest::Target::DecodeError(e.what());
  }
}

}  // namespace kelvane::resources::pellor
