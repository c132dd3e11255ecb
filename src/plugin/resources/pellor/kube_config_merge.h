#pragma once

// Merging a downloaded cluster configuration into the user's own kubeconfig,
// so that the Kubernetes command-line tool reaches the cluster without a
// KUBECONFIG of its own.

#include <optional>
#include <string>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace kelvane::resources::pellor {

struct MergedKubeConfig {
  std::string file;     // the kubeconfig written
  std::string context;  // its current context now
  std::string server;   // the merged cluster's
};

// A user entry that runs a command for its credential: the Kubernetes CLI
// runs `command` (looked up on PATH) with `args` on every call, never on a
// terminal, and reads an ExecCredential of `apiVersion` from it.
// kubectl shows `installHint` when it cannot find the command.
struct ExecUser {
  std::string apiVersion;
  std::string command;
  std::vector<std::string> args;
  std::string installHint;
};

// The kubeconfig a merge writes: the first file KUBECONFIG names when it is
// set and names one, else .kube/config in the home directory.
std::string UserKubeConfigPath();

// The name a merge gives the cluster's cluster, user and context entries:
// the plug-in's, the account's and the cluster's as the user named it, so
// that it cannot be one of the user's own names, and two accounts' clusters
// of one name stay apart.
std::string MergedEntryName(const std::string& accountID, const std::string& cluster);

// Merges the cluster's configuration file `clusterConfig` into `target`.
// The file is a download, so only what reaches the cluster is taken from it:
// its current context (else its first), with the cluster and user that
// context names, each entry holding only the keys that name a server, a
// certificate, a namespace or an inline credential. A key outside that set
// (one that runs a program or reads a file elsewhere), a file reference that
// leaves the file's folder, or a context naming an entry the file does not
// hold refuses the whole merge before anything is written. File references
// become absolute paths into the folder.
//
// The three entries are all named `entryName`; an entry of that name in
// `target` is an earlier merge of the same cluster and is replaced in place,
// others are added at the end, and everything else keeps its value and order
// (comments are not kept). With `exec`, the user entry runs that command
// instead of holding the file's credentials, which are still checked like
// the rest. The current context becomes `entryName`. A missing
// target is created with its directory (0700) and mode 0600; an existing one
// keeps its permission bits. The save is atomic, and a target that does not
// read as a kubeconfig is never written: the error names it.
//
// Unless `ours`, an entry of the name already in `target` is the user's own
// and refuses the merge before anything is written. Unless `switchContext`,
// the current context stays as it is.
nbsdk::Result<MergedKubeConfig> MergeKubeConfig(const std::string& clusterConfig,
                                                const std::string& target,
                                                const std::string& entryName,
                                                const std::optional<ExecUser>& exec = {},
                                                bool ours = true, bool switchContext = true);

// Refuses `name` when `target` already holds an entry of it; a file that is
// missing or does not read holds none (the merge names a file that does not
// read).
nbsdk::MaybeError CheckEntryNameFree(const std::string& target, const std::string& name);

// A kubeconfig of the cluster's entries alone, taken from `clusterConfig` as
// a merge takes them, with every file it refers to inlined, so that it needs
// nothing on the disk.
nbsdk::Result<std::string> StandaloneKubeConfig(const std::string& clusterConfig,
                                                const std::string& entryName,
                                                const std::optional<ExecUser>& exec = {});

struct RemovedEntries {
  bool removed = false;       // some of the entries were there, and are gone
  bool currentUnset = false;  // the current context was the one removed
};

// Removes the cluster, user and context `entryName` from `target`, unsetting
// the current context when it names them; everything else keeps its value
// and order. With a `server`, they are taken for the merge's only while the
// cluster of that name still reaches it: one the user made again under the
// name is theirs. Where they are not there the file is not written. A target
// that does not read as a kubeconfig is an error and is left as it is.
nbsdk::Result<RemovedEntries> RemoveMergedEntries(const std::string& target,
                                                  const std::string& entryName,
                                                  const std::string& server = "");

}  // namespace kelvane::resources::pellor
