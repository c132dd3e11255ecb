#pragma once

// The simulator's starting state: what the platform offers (data centres with
// their machine types and VLANs, subnets), who may log in (accounts, users)
// and clusters that already exist. The built-in default can be printed with
// `kelvane-sim --print-seed`; a seed file given with --seed is a JSON object
// of the same shape, and each top-level key it has replaces the default's.

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::sim {

struct MachineTypeSeed {
  std::string name, memory, networkSpeed, cores, os, storage, serverType;
};

struct VLANSeed {
  std::string id, type, name, note, primaryRouter, vlanNumber;
};

struct DataCenterSeed {
  std::string name;
  std::string location;
  std::vector<MachineTypeSeed> machineTypes;
  std::vector<VLANSeed> vlans;
  // Out of capacity: every cluster, worker, reload and reboot started here
  // fails once the deploy delay has passed, so that clients meet failures.
  bool failing = false;
};

struct SubnetSeed {
  std::string id, type, vlanID;
  std::vector<std::string> ipAddresses;
  std::string cidr, networkIdentifier, note, subnetType, displayLabel, gateway;
};

struct AccountSeed {
  std::string id;
  std::string ims;
  std::string name;
};

struct UserSeed {
  std::string id;
  std::string email;
  std::string password;
  std::string apiKey;
  std::string passcode;
  std::vector<std::string> accounts;  // the first is where a login lands
};

struct WorkerSeed {
  std::string state;  // empty: "normal"
  std::string status;
  std::string errorMessage;
};

struct ClusterSeed {
  std::string account;
  std::string name;
  std::string id;  // empty: generated
  std::string dataCenter;
  std::string machineType;
  std::string state;  // empty: "normal"
  std::vector<WorkerSeed> workers;
  int workerCount = 0;  // further plain workers after `workers`
};

struct Seed {
  std::string region;
  std::string kubeVersion;
  std::string freeDataCenter;  // where clusters of the free machine type go
  std::vector<DataCenterSeed> dataCenters;
  std::vector<SubnetSeed> subnets;
  std::vector<AccountSeed> accounts;
  std::vector<UserSeed> users;
  std::vector<ClusterSeed> clusters;
};

struct SeedOutcome {
  Seed seed;
  std::string error;  // empty on success
};

// The built-in starting state as JSON text.
std::string_view DefaultSeedJSON();
// The built-in state, with the top-level keys of `overrides` (a JSON object,
// or empty for none) replacing the default's. Errors name the offending key.
SeedOutcome LoadSeed(std::string_view overrides);
// Reads a seed file and loads it over the default.
SeedOutcome LoadSeedFile(const std::string& path);

}  // namespace kelvane::sim

namespace kelvane::sim {

// Cluster names double as directory and host-name parts: lower-case letters,
// digits and inner hyphens, starting with a letter, at most 63 characters.
bool ValidClusterName(std::string_view name);

// Most workers one cluster may have, and most added by one request.
inline constexpr int kMaxWorkersPerCluster = 20000;
inline constexpr int kMaxWorkersPerRequest = 10000;

}  // namespace kelvane::sim
