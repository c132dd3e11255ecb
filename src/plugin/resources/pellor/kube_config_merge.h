#pragma once

// Merging a downloaded cluster configuration into the user's own kubeconfig,
// so that the Kubernetes command-line tool reaches the cluster without a
// KUBECONFIG of its own.

#include <string>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace kelvane::resources::pellor {

struct MergedKubeConfig {
  std::string file;     // the kubeconfig written
  std::string context;  // its current context now
};

// The kubeconfig a merge writes: the first file KUBECONFIG names when it is
// set and names one, else .kube/config in the home directory.
std::string UserKubeConfigPath();

// Merges the cluster's configuration file `clusterConfig` into `target`.
// Clusters, users and contexts are matched by name: the cluster's entries
// replace those of the same name in place, others are added at the end; all
// other entries and keys keep their values and order (comments are not
// kept). The cluster's users are renamed "<context>/<user>" first, as the
// bundles of all clusters name theirs after the same login. The cluster's
// file references (certificate authority, client
// certificate and key) become absolute paths into its directory, and the
// current context becomes the cluster's. A missing target is created with
// its directory (0700) and mode 0600; an existing one keeps its permission
// bits. The save is atomic, and a target that does not read as a kubeconfig
// is never written: the error names it.
nbsdk::Result<MergedKubeConfig> MergeKubeConfig(const std::string& clusterConfig,
                                                const std::string& target);

}  // namespace kelvane::resources::pellor
