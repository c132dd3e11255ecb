#pragma once

// What the plug-in merged into kubeconfigs, kept in its own folder: a later
// removal or replacement touches only entries this record names, so an entry
// of the user's that happens to share a name is never taken for ours.

#include <optional>
#include <string>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace kelvane::resources::pellor {

// The entries one merge wrote into one kubeconfig; the merge names its
// cluster, user and context alike.
struct MergedEntries {
  std::string file;
  std::string name;
  std::string server;  // the merged cluster's, telling it from another of the name
  bool operator==(const MergedEntries&) const = default;
};

struct MergedCluster {
  std::string id;
  std::string name;
  std::vector<MergedEntries> merges;
};

class MergeRecord {
 public:
  // The record kept in `folder`. A missing file, one that does not read or
  // one of another layout is an empty record: it can only lead to leaving
  // entries alone, never to touching one that is not ours.
  static MergeRecord Load(const std::string& folder);

  // The cluster known by this id or name.
  const MergedCluster* Find(const std::string& idOrName) const;

  // True when some cluster's merge wrote `name` into `file`.
  bool Wrote(const std::string& file, const std::string& name) const;

  // Records a merge of the cluster, replacing whatever it recorded for that
  // file, and any other cluster's claim on the same entries (they were just
  // overwritten).
  void Add(const std::string& id, const std::string& name, const MergedEntries& entries);

  // Drops the cluster's merge into `file`, or all of its merges.
  void Forget(const std::string& id, const std::optional<std::string>& file = std::nullopt);

  // Written atomically, readable by the owner only.
  nbsdk::MaybeError Save() const;

  const std::vector<MergedCluster>& Clusters() const { return clusters_; }

 private:
  std::string path_;
  std::vector<MergedCluster> clusters_;
};

}  // namespace kelvane::resources::pellor
