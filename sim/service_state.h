#pragma once

// The service API's in-memory world: what the platform offers (from the
// seed) and, per account, clusters with their workers, attached subnets,
// service bindings and webhooks, and the account's infrastructure
// credentials. States move on with the clock, each step taking the deploy
// delay:
//
//   new cluster     deploying    -> normal       (deploy_failed)
//   new worker      provisioning -> normal       (provision_failed)
//   reload          reloading    -> normal       (reload_failed)
//   reboot          rebooting    -> normal       (reboot_failed)
//   removal         deleting     -> gone
//
// The end states in brackets are those of a data centre seeded as failing:
// it has no capacity, so everything it deploys fails. Removing a cluster
// removes its workers with it. A cluster or worker being removed can still
// be read but no longer changed, and once gone it is unknown. Nothing runs in
// the background; states are worked out when they are read, and what is gone
// is dropped by the next change.
//
// Every operation takes the account the request acts for and returns the
// reply body (JSON text) or the service's refusal. One mutex guards it all:
// the HTTP server calls in from a pool of threads.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sim/clock.h"
#include "sim/failure.h"
#include "sim/seed.h"

namespace kelvane::sim {

struct StateSettings {
  std::chrono::seconds deployDelay{5};
};

inline constexpr int kMaxClustersPerAccount = 100;
inline constexpr std::size_t kMaxWebhooksPerCluster = 100;
inline constexpr std::size_t kMaxBindingsPerCluster = 1000;

// A worker as the cluster's master reports it: one node.
struct MasterNode {
  std::string name;  // the worker id
  bool ready = false;
  std::string privateIP, publicIP, kubeVersion;
  TimePoint created;
};

// What a cluster's master knows of its cluster, for the Kubernetes API.
struct MasterView {
  std::string kubeVersion;
  std::vector<MasterNode> nodes;  // in the order the workers were added
};

enum class MasterAccess { kGranted, kUnknownCluster, kRefused };

struct MasterLookup {
  MasterAccess access = MasterAccess::kUnknownCluster;
  MasterView view;  // when granted
};

class ServiceState {
 public:
  ServiceState(const Seed& seed, const Clock& clock, StateSettings settings);

  // Where the clusters' masters answer: each cluster's serverURL is
  // `baseURL` + "/clusters/<id>", and every configuration bundle carries
  // `caCertificate` (PEM), the authority of that listener's certificate.
  // Until this is called, serverURLs have no origin and each cluster makes
  // its own authority on its first download.
  void SetMasterEndpoint(const std::string& baseURL, const std::string& caCertificate);

  // The master of the cluster with this id (of any account), for a request
  // that presents `bearerToken`, the token of the cluster's bundles, or a
  // current IAM access token of the cluster's account, whose account the
  // caller passes as `tokenAccount` (empty for any other token).
  MasterLookup Master(const std::string& clusterID, const std::string& bearerToken,
                      const std::string& tokenAccount = "") const;

  Outcome<std::string> ListClusters(const std::string& account) const;
  Outcome<std::string> GetCluster(const std::string& account, const std::string& cluster) const;
  // Replies {"id": ..., "name": ...}.
  Outcome<std::string> CreateCluster(const std::string& account, std::string_view body);
  MaybeFailure RemoveCluster(const std::string& account, const std::string& cluster);

  Outcome<std::string> ListWorkers(const std::string& account, const std::string& cluster) const;
  // Replies with the ids of the new workers.
  Outcome<std::string> AddWorkers(const std::string& account, const std::string& cluster,
                                  std::string_view body);
  Outcome<std::string> GetWorker(const std::string& account, const std::string& worker) const;
  MaybeFailure UpdateWorker(const std::string& account, const std::string& cluster,
                            const std::string& worker, std::string_view body);
  MaybeFailure RemoveWorker(const std::string& account, const std::string& cluster,
                            const std::string& worker);

  MaybeFailure AddSubnet(const std::string& account, const std::string& cluster,
                         const std::string& subnet);
  Outcome<std::string> BindService(const std::string& account, const std::string& cluster,
                                   std::string_view body);
  Outcome<std::string> ListBindings(const std::string& account, const std::string& cluster) const;
  // Replies with the new webhook's id as a JSON string.
  Outcome<std::string> RegisterWebhook(const std::string& account, const std::string& cluster,
                                       std::string_view body);
  Outcome<std::string> ListWebhooks(const std::string& account, const std::string& cluster) const;

  std::string DataCenters() const;
  Outcome<std::string> MachineTypes(const std::string& dataCenter) const;
  Outcome<std::string> VLANs(const std::string& dataCenter) const;
  std::string Subnets() const;

  MaybeFailure SetCredentials(const std::string& account, const std::string& username,
                              const std::string& apiKey);
  void UnsetCredentials(const std::string& account);
  bool HasCredentials(const std::string& account) const;

  // The configuration bundle of a cluster (zip bytes) for the given user.
  Outcome<std::string> ConfigBundle(const std::string& account, const std::string& cluster,
                                    const std::string& user);

 private:
  struct Worker {
    std::string id;
    std::string privateIP, publicIP, privateVlan, publicVlan;
    std::string machineType, billing, isolation, kubeVersion;
    std::string state, status, errorMessage;
    // While `settling`, the worker shows `state` until `settlesAt`, then
    // counts as "normal" and "Ready"; or, if `failsAs` is set, as that state,
    // "Failed" and the data centre's lack of capacity as its error.
    bool settling = false;
    TimePoint settlesAt;
    std::string failsAs;
    bool removing = false;  // "deleting" while settling, then gone
    TimePoint created;
  };
  struct Binding {
    std::string instanceGUID, instanceName, namespaceID, secretName, binding;
  };
  struct Webhook {
    std::string id, type, url, level, created;
  };
  struct Cluster {
    std::string id, name, account;
    std::string dataCenter, location;
    std::string machineType, billing, isolation, kubeVersion;
    std::string privateVlan, publicVlan;
    std::string ingressHostname, ingressSecretName;
    bool isPaid = false;
    std::string fixedState;  // a seeded state; empty: deploying, then its end state
    bool failing = false;    // in a data centre where deployments fail
    bool removing = false;   // "deleting" until `removedAt`, then gone
    TimePoint created, modified, deployedAt, removedAt;
    std::vector<Worker> workers;
    int nextWorker = 1;
    std::vector<std::string> subnets;
    std::vector<Binding> bindings;
    std::vector<Webhook> webhooks;
    std::string caCertificate;  // made on the first configuration download
    std::string masterToken;    // likewise; every bundle of the cluster carries it
  };
  struct Credentials {
    std::string username, apiKey;
  };

  const DataCenterSeed* dataCenter(const std::string& name) const;
  // A cluster of the account by id or name that is not gone yet.
  Cluster* find(const std::string& account, const std::string& ref, TimePoint now);
  const Cluster* find(const std::string& account, const std::string& ref, TimePoint now) const;
  // As find, but a cluster being removed is unknown too: it can no longer change.
  Cluster* findChangeable(const std::string& account, const std::string& ref, TimePoint now);
  Worker newWorker(Cluster& cluster, TimePoint now);
  void removeWorker(Worker& w, TimePoint gone);
  static bool isGone(const Worker& w, TimePoint now) { return w.removing && now >= w.settlesAt; }
  static bool isGone(const Cluster& c, TimePoint now) { return c.removing && now >= c.removedAt; }
  // Drops the clusters and workers whose removal has finished, with their ids.
  void purge(TimePoint now);
  std::string clusterJSON(const Cluster& c, TimePoint now) const;
  void appendWorkerJSON(std::string& out, const Worker& w, const Cluster& c, TimePoint now) const;
  void touch(Cluster& c, TimePoint now) const;
  std::string serverURL(const Cluster& c) const;
  // The state a worker shows now, as appendWorkerJSON reports it.
  static const std::string& workerState(const Worker& w, TimePoint now);

  const Clock& clock_;
  StateSettings settings_;
  std::string region_;
  std::string kubeVersion_;
  std::string freeDataCenter_;
  std::vector<DataCenterSeed> dataCenters_;
  std::vector<SubnetSeed> subnets_;

  mutable std::mutex mu_;
  std::vector<Cluster> clusters_;                               // in creation order
  std::unordered_map<std::string, std::string> workerCluster_;  // worker id -> cluster id
  std::unordered_map<std::string, std::string> subnetCluster_;  // subnet id -> cluster id
  std::map<std::string, Credentials> credentials_;              // by account
  TimePoint nextPurge_ = TimePoint::max();                      // when the next removal finishes
  uint32_t nextAddress_ = 0;
  std::string masterBaseURL_, masterCA_;
};

}  // namespace kelvane::sim
