#pragma once

// The part of a cluster master's Kubernetes API that the Kubernetes CLI
// needs to show the cluster's nodes and the server's version: /version,
// the legacy discovery documents (/api, /api/v1, /apis) and the nodes, read
// only. Nodes are the cluster's workers. Everything else is a 404, in the
// API's own Status form, which the CLI reads to word its errors.
//
// A reply depends only on its inputs: the server finds the cluster, checks
// the bearer token (through ServiceState::Master) and passes what it found.

#include <string>
#include <vector>

#include "sim/clock.h"
#include "sim/service_state.h"

namespace kelvane::sim {

struct KubeReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
};

struct KubeRequest {
  std::string method;
  // The path below the cluster's prefix, as segments: {"api", "v1", "nodes"}.
  std::vector<std::string> path;
  std::string accept;  // the Accept header
};

// The reply to `request` for a cluster whose master `master` describes.
KubeReply KubeAPI(const KubeRequest& request, const MasterLookup& master, TimePoint now);

// A Status object of the API: {"kind": "Status", ..., "code": status}.
KubeReply KubeStatus(int status, const std::string& reason, const std::string& message);

// "45s", "7m30s", "95m", "26h", "3d": how old something created at `created`
// is at `now`, in the API's compact form.
std::string KubeAge(TimePoint created, TimePoint now);

}  // namespace kelvane::sim
