#pragma once

// The cluster configuration bundle: a zip whose one top-level directory,
// "kubeConfig<suffix>/", holds a Kubernetes configuration file that points
// at the cluster's master and the certificate authority file it refers to.

#include <optional>
#include <string>

namespace kelvane::sim {

struct BundleContents {
  std::string clusterName;
  std::string dataCenter;
  std::string serverURL;
  std::string caCertificate;  // PEM
  std::string user;           // the context's user name
  std::string token;          // the user's credential at the master
  std::string suffix;         // after "kubeConfig" in the directory name
};

std::string KubeConfigFileName(const BundleContents& bundle);  // "kube-config-<dc>-<cluster>.yml"
std::string CAFileName(const BundleContents& bundle);          // "ca-<dc>-<cluster>.pem"
std::string KubeConfigYAML(const BundleContents& bundle);

// The zip archive's bytes, or nullopt when the archive cannot be written.
std::optional<std::string> MakeConfigBundle(const BundleContents& bundle);

}  // namespace kelvane::sim
