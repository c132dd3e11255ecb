#include "plugin/resources/pellor/kube_config_merge.h"

#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <optional>
#include <tuple>

#include "nimbara-cli-sdk/common/ascii/ascii.h"
#include "nimbara-cli-sdk/common/envvars/envvars.h"
#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/nimbara/authentication/token_request.h"
#include "nimbara-cli-sdk/nimbara/configuration/config_helpers/config_helpers.h"
#include "plugin/commands/shell_line.h"
#include "plugin/resources/pellor/kube_config_yaml.h"
#include "plugin/resources/pellor/windows_names.h"

namespace kelvane::resources::pellor {
namespace {

constexpr std::size_t kMaxBundleConfigBytes = 256 * 1024;

namespace fs = std::filesystem;
namespace files = nbsdk::file_helpers;
using nbsdk::strfmt::Quote;

// The lists a kubeconfig holds, and what a merge takes from a cluster's file:
// the keys of each entry's body it copies (anything else there, such as a
// command to run for a credential or a file to read one from, refuses the
// merge), and among them the file references.
struct Kind {
  const char* list;
  const char* entry;
  std::initializer_list<const char*> keys;
  std::initializer_list<const char*> files;
};
constexpr Kind kCluster{"clusters",
                        "cluster",
                        {"server", "certificate-authority", "certificate-authority-data",
                         "tls-server-name", "insecure-skip-tls-verify", "proxy-url"},
                        {"certificate-authority"}};
constexpr Kind kContext{"contexts", "context", {"cluster", "user", "namespace"}, {}};
constexpr Kind kUser{"users",
                     "user",
                     {"client-certificate", "client-certificate-data", "client-key",
                      "client-key-data", "token", "username", "password"},
                     {"client-certificate", "client-key"}};
constexpr const Kind* kKinds[] = {&kCluster, &kContext, &kUser};
// The one key whose value is not a text.
constexpr std::string_view kSkipTLSVerify = "insecure-skip-tls-verify";

bool listed(std::initializer_list<const char*> keys, const std::string& key) {
  for (const char* k : keys)
    if (key == k) return true;
  return false;
}

nbsdk::Error unreadable(const std::string& file, const std::string& why) {
  return nbsdk::Error("The kubeconfig " + file + " could not be read (" + why +
                      "); it was left as it is.");
}

// The merge replaces the kubeconfig with a new regular file, written through
// a link to one. Anything else would not survive that: a device such as
// /dev/null would become a file holding the credentials with the device's
// mode (0666), a link to nothing a file in the link's place.
nbsdk::MaybeError checkTarget(const std::string& target) {
  const fs::path path = files::PathFromUTF8(target);
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(path, ec);
  if (ec || !fs::exists(link)) return std::nullopt;  // a new file, or one the read names
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_symlink(link) && !fs::exists(status)) {
    const fs::path to = fs::read_symlink(path, ec);
    return nbsdk::Error("The kubeconfig " + target + " is a link to " +
                        (ec ? std::string("nothing") : files::UTF8FromPath(to)) +
                        ", which does not exist; it was left as it is.");
  }
  if (!ec && !fs::is_regular_file(status))
    return nbsdk::Error("The kubeconfig " + target +
                        " is not a regular file; it was left as it is.");
  return std::nullopt;
}

nbsdk::Error refused(const std::string& clusterConfig, const std::string& why) {
  return nbsdk::Error("The cluster configuration " + clusterConfig + " was not merged: " + why +
                      "; your kubeconfig was left as it is.");
}

// The entries' names must be texts for a match by name.
std::optional<std::string> nameOf(const YAML::Node& entry) {
  if (!entry.IsMap() || !entry["name"] || !entry["name"].IsScalar()) return std::nullopt;
  return entry["name"].Scalar();
}

std::string describe(const Kind& kind, const std::string& name) {
  return std::string(kind.entry) + " " + Quote(name);
}

// The reference as an absolute path, when it lies inside `folder` (absolute
// and normal); relative ones are relative to it. The check is on the text:
// the folder was unpacked from an archive that holds no links. A device's
// name is in no folder: Windows opens the device wherever it stands.
std::optional<std::string> insideFolder(const fs::path& folder, const std::string& reference) {
  fs::path path = files::PathFromUTF8(reference);
  if (path.is_relative()) path = folder / path;
  path = path.lexically_normal();
  const fs::path relative = path.lexically_relative(folder);
  if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
  for (const fs::path& part : relative)
    if (WindowsDeviceName(files::UTF8FromPath(part))) return std::nullopt;
  return files::UTF8FromPath(path);
}

// What a merge takes from a cluster's file, named `name`.
struct Taken {
  YAML::Node cluster, context, user;
};

constexpr const char* kLineBreakOrControl = " holds a line break or a control character";

// A YAML 1.1 boolean, written plain.
std::optional<bool> boolean(const YAML::Node& n) {
  if (n.Tag() != "?") return std::nullopt;
  const std::string value = nbsdk::ascii::Lower(n.Scalar());
  for (const char* yes : {"true", "yes", "on", "y"})
    if (value == yes) return true;
  for (const char* no : {"false", "no", "off", "n"})
    if (value == no) return false;
  return std::nullopt;
}

// Every entry of the file is checked, not only the ones taken: a file that
// carries a command or a foreign file anywhere is not one the service made.
nbsdk::MaybeError checkEntries(const YAML::Node& bundle, const std::string& clusterConfig) {
  for (const Kind* kind : kKinds) {
    const YAML::Node list = bundle[kind->list];
    if (!list || list.IsNull()) continue;
    if (!list.IsSequence()) return refused(clusterConfig, Quote(kind->list) + " is not a list");
    for (const YAML::Node& entry : list) {
      const auto name = nameOf(entry);
      if (!name) return refused(clusterConfig, "an entry of " + Quote(kind->list) + " has no name");
      const YAML::Node body = entry[kind->entry];
      if (!body || body.IsNull()) continue;
      if (!body.IsMap())
        return refused(clusterConfig,
                       "the body of " + describe(*kind, *name) + " is not a mapping");
      for (const auto& item : body) {
        const std::string key = item.first.IsScalar() ? item.first.Scalar() : "";
        if (!listed(kind->keys, key))
          return refused(clusterConfig, describe(*kind, *name) + " holds the key " + Quote(key) +
                                            ", which a merge never takes from a download");
        if (!item.second.IsScalar())
          return refused(clusterConfig, "the key " + Quote(key) + " of " + describe(*kind, *name) +
                                            " is not a text");
        // Such a character would be written escaped, but a text the service
        // made never holds one.
        if (!PlainText(item.second.Scalar()))
          return refused(clusterConfig, "the " + Quote(key) + " of " + describe(*kind, *name) +
                                            kLineBreakOrControl);
        if (key == kSkipTLSVerify && !boolean(item.second))
          return refused(clusterConfig, "the " + Quote(key) + " of " + describe(*kind, *name) +
                                            " is neither true nor false");
      }
    }
  }
  return std::nullopt;
}

std::optional<YAML::Node> find(const YAML::Node& bundle, const Kind& kind,
                               const std::string& name) {
  const YAML::Node list = bundle[kind.list];
  if (!list || !list.IsSequence()) return std::nullopt;
  for (const YAML::Node& entry : list)
    if (nameOf(entry) == name) return entry;
  return std::nullopt;
}

// A new entry `name` with the allowed keys of `from`'s body, in their order,
// its file references made absolute paths inside `folder`.
nbsdk::Result<YAML::Node> copyEntry(const YAML::Node& from, const Kind& kind,
                                    const std::string& name, const fs::path& folder,
                                    const std::string& clusterConfig) {
  YAML::Node body(YAML::NodeType::Map);
  const YAML::Node source = from[kind.entry];
  if (source && source.IsMap()) {
    for (const auto& item : source) {
      const std::string key = item.first.Scalar();
      if (key == kSkipTLSVerify) {
        YAML::Node flag(*boolean(item.second) ? "true" : "false");
        flag.SetTag("?");  // a boolean, not the text "true"
        body[key] = flag;
        continue;
      }
      // A text, whatever it looks like: a bundle's plain 2024 as a namespace
      // would be a number to the Kubernetes tools, and a number where a text
      // belongs makes them refuse the whole file.
      if (!listed(kind.files, key)) {
        body[key] = item.second.Scalar();
        continue;
      }
      const std::string& value = item.second.Scalar();
      const auto inside = insideFolder(folder, value);
      if (!inside)
        return refused(clusterConfig, "the " + Quote(key) + " of " + describe(kind, *nameOf(from)) +
                                          ", " + Quote(value) + ", is not inside its folder " +
                                          files::UTF8FromPath(folder));
      body[key] = *inside;
    }
  }
  YAML::Node entry(YAML::NodeType::Map);
  entry["name"] = name;
  entry[kind.entry] = body;
  return entry;
}

nbsdk::Result<Taken> take(const YAML::Node& bundle, const std::string& clusterConfig,
                          const std::string& name) {
  if (auto failure = checkEntries(bundle, clusterConfig)) return *failure;

  std::string contextName;
  if (bundle["current-context"] && bundle["current-context"].IsScalar())
    contextName = bundle["current-context"].Scalar();
  const YAML::Node contexts = bundle["contexts"];
  if (contextName.empty() && contexts && contexts.IsSequence() && contexts.size() > 0)
    contextName = *nameOf(contexts[0]);
  if (contextName.empty())
    return nbsdk::Error("The cluster configuration " + clusterConfig + " names no context.");
  const auto context = find(bundle, kContext, contextName);
  if (!context)
    return refused(clusterConfig,
                   "its current context " + Quote(contextName) + " is not one of its contexts");

  // The context's cluster and user, both required: without a user the
  // context would fall back on whatever credentials the user's file holds.
  const auto referenced = [&](const Kind& kind) -> nbsdk::Result<YAML::Node> {
    const YAML::Node body = (*context)["context"];
    if (!body || !body[kind.entry])
      return refused(clusterConfig, describe(kContext, contextName) + " names no " + kind.entry);
    const std::string wanted = body[kind.entry].Scalar();
    const auto found = find(bundle, kind, wanted);
    if (!found)
      return refused(clusterConfig, describe(kContext, contextName) + " names " +
                                        describe(kind, wanted) + ", which the file does not hold");
    return *found;
  };
  const auto cluster = referenced(kCluster);
  if (!cluster) return cluster.Err();
  const auto user = referenced(kUser);
  if (!user) return user.Err();

  const fs::path folder =
      fs::absolute(files::PathFromUTF8(clusterConfig)).lexically_normal().parent_path();
  Taken taken;
  for (auto [kind, from, into] : {std::tuple{&kCluster, &*cluster, &taken.cluster},
                                  std::tuple{&kContext, &*context, &taken.context},
                                  std::tuple{&kUser, &*user, &taken.user}}) {
    auto entry = copyEntry(*from, *kind, name, folder, clusterConfig);
    if (!entry) return entry.Err();
    *into = *entry;
  }
  taken.context["context"]["cluster"] = name;
  taken.context["context"]["user"] = name;
  return taken;
}

YAML::Node execEntry(const std::string& name, const ExecUser& exec) {
  YAML::Node command(YAML::NodeType::Map);
  command["apiVersion"] = exec.apiVersion;
  command["command"] = exec.command;
  command["args"] = YAML::Node(YAML::NodeType::Sequence);
  for (const std::string& arg : exec.args) command["args"].push_back(arg);
  // Never a prompt: kubectl runs it for every call, in scripts too.
  command["interactiveMode"] = "Never";
  if (!exec.installHint.empty()) command["installHint"] = exec.installHint;
  YAML::Node entry(YAML::NodeType::Map);
  entry["name"] = name;
  entry["user"]["exec"] = command;
  return entry;
}

nbsdk::MaybeError foreignEntry(const YAML::Node& doc, const std::string& target,
                               const std::string& name) {
  for (const Kind* kind : kKinds) {
    const YAML::Node list = doc[kind->list];
    if (!list || !list.IsSequence()) continue;
    for (const YAML::Node& entry : list)
      if (nameOf(entry) == name)
        return nbsdk::Error("The kubeconfig " + target + " already holds a " + kind->entry + " " +
                            Quote(name) +
                            " that nb kl did not write; choose another name with --context. "
                            "Your kubeconfig was left as it is.");
  }
  return std::nullopt;
}

// The target as a mapping; a missing one is a new, empty kubeconfig.
nbsdk::Result<YAML::Node> readTarget(const std::string& target) {
  YAML::Node doc;
  const auto existing = files::ReadFile(target);
  if (existing) {
    try {
      doc = YAML::Load(*existing);
    } catch (const YAML::Exception& e) {
      return unreadable(target, e.what());
    }
    if (doc.IsNull()) return YAML::Node(YAML::NodeType::Map);
    if (!doc.IsMap()) return unreadable(target, "not a mapping");
    return doc;
  }
  std::error_code ec;
  if (fs::exists(files::PathFromUTF8(target), ec) || ec)
    return unreadable(target, existing.Err().Message());
  doc = YAML::Node(YAML::NodeType::Map);
  doc["apiVersion"] = "v1";
  doc["kind"] = "Config";
  return doc;
}

nbsdk::Result<Taken> readBundle(const std::string& clusterConfig, const std::string& entryName) {
  YAML::Node bundle;
  try {
    const auto text = files::ReadFile(clusterConfig);
    if (!text) return text.Err();
    // The YAML reader refuses deep nesting but spends a few hundred bytes
    // on every token it reads first; a bundle's kubeconfig is a few
    // kilobytes, and one far larger is read no further.
    if (text->size() > kMaxBundleConfigBytes)
      return nbsdk::Error("The cluster configuration " + clusterConfig +
                          " was not merged: it is larger than " +
                          std::to_string(kMaxBundleConfigBytes) +
                          " bytes, which no cluster's kubeconfig needs; your kubeconfig was left "
                          "as it is.");
    bundle = YAML::Load(*text);
  } catch (const YAML::Exception& e) {
    return nbsdk::Error("The cluster configuration " + clusterConfig +
                        " could not be read: " + e.what());
  }
  if (!bundle.IsMap())
    return nbsdk::Error("The cluster configuration " + clusterConfig + " is not a kubeconfig.");
  return take(bundle, clusterConfig, entryName);
}

}  // namespace

std::string UserKubeConfigPath() {
  const std::string list = nbsdk::envvars::Get("KUBECONFIG");
  const char separator = commands::KubeConfigListSeparator();
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(separator, start);
    if (end == std::string::npos) end = list.size();
    if (end > start) return list.substr(start, end - start);
    start = end + 1;
  }
  return nbsdk::config_helpers::JoinPath({nbsdk::config_helpers::UserHomeDir(), ".kube", "config"});
}

std::string MergedEntryName(const std::string& accountID, const std::string& cluster) {
  return "nb-kl_" + accountID + "_" + cluster;
}

nbsdk::Result<MergedKubeConfig> MergeKubeConfig(const std::string& clusterConfig,
                                                const std::string& target,
                                                const std::string& entryName,
                                                const std::optional<ExecUser>& exec, bool ours,
                                                bool switchContext) {
  auto taken = readBundle(clusterConfig, entryName);
  if (!taken) return taken.Err();
  if (exec) taken->user = execEntry(entryName, *exec);

  if (auto failure = checkTarget(target)) return *failure;
  auto read = readTarget(target);
  if (!read) return read.Err();
  YAML::Node merged = *read;
  if (!ours) {
    if (auto foreign = foreignEntry(merged, target, entryName)) return *foreign;
  }

  for (const auto& [kind, entry] :
       {std::pair{&kCluster, taken->cluster}, std::pair{&kContext, taken->context},
        std::pair{&kUser, taken->user}}) {
    YAML::Node into = merged[kind->list];
    if (into && !into.IsNull() && !into.IsSequence())
      return unreadable(target, std::string(kind->list) + " is not a list");
    if (!into || into.IsNull()) {
      merged[kind->list] = YAML::Node(YAML::NodeType::Sequence);
      into = merged[kind->list];
    }
    // An entry of this name is this cluster's from an earlier merge; no
    // other entry of the user's is ever replaced.
    bool replaced = false;
    for (std::size_t i = 0; i < into.size(); ++i) {
      if (nameOf(into[i]) == entryName) {
        into[i] = entry;
        replaced = true;
        break;
      }
    }
    if (!replaced) into.push_back(entry);
  }
  if (switchContext) merged["current-context"] = entryName;
  const std::string current = merged["current-context"] && merged["current-context"].IsScalar()
                                  ? merged["current-context"].Scalar()
                                  : "";

  auto text = WriteKubeConfigYAML(merged);
  if (!text) return unreadable(target, text.Err().Message());

  const fs::path parent = files::PathFromUTF8(target).parent_path();
  if (!parent.empty()) {
    if (auto failure = files::MkdirAll(files::UTF8FromPath(parent), 0700)) return *failure;
  }
  if (auto failure = files::WriteFileAtomic(target, *text, 0600)) return *failure;
  const YAML::Node server = taken->cluster["cluster"]["server"];
  return MergedKubeConfig{target, current, server && server.IsScalar() ? server.Scalar() : ""};
}

nbsdk::Result<RemovedEntries> RemoveMergedEntries(const std::string& target,
                                                  const std::string& entryName,
                                                  const std::string& server) {
  RemovedEntries result;
  std::error_code ec;
  // A file that is gone holds none of the entries.
  if (!fs::exists(fs::symlink_status(files::PathFromUTF8(target), ec))) return result;
  if (auto failure = checkTarget(target)) return *failure;
  auto read = readTarget(target);
  if (!read) return read.Err();
  YAML::Node doc = *read;
  if (!server.empty()) {
    const auto cluster = find(doc, kCluster, entryName);
    const YAML::Node reached = cluster ? (*cluster)["cluster"]["server"] : YAML::Node();
    if (!reached || !reached.IsScalar() || reached.Scalar() != server) return result;
  }
  for (const Kind* kind : kKinds) {
    YAML::Node list = doc[kind->list];
    if (!list || !list.IsSequence()) continue;
    YAML::Node kept(YAML::NodeType::Sequence);
    for (const YAML::Node& entry : list) {
      if (nameOf(entry) == entryName) {
        result.removed = true;
        continue;
      }
      kept.push_back(entry);
    }
    if (result.removed) doc[kind->list] = kept;
  }
  const YAML::Node current = doc["current-context"];
  if (current && current.IsScalar() && current.Scalar() == entryName) {
    // The context it names is gone: kubectl would refuse every call.
    doc["current-context"] = "";
    result.currentUnset = true;
    result.removed = true;
  }
  if (!result.removed) return result;
  auto text = WriteKubeConfigYAML(doc);
  if (!text) return unreadable(target, text.Err().Message());
  if (auto failure = files::WriteFileAtomic(target, *text, 0600)) return *failure;
  return result;
}

nbsdk::MaybeError CheckEntryNameFree(const std::string& target, const std::string& name) {
  // A kubeconfig that does not read is the merge's to report.
  const auto read = readTarget(target);
  return read ? foreignEntry(*read, target, name) : std::nullopt;
}

nbsdk::Result<std::string> StandaloneKubeConfig(const std::string& clusterConfig,
                                                const std::string& entryName,
                                                const std::optional<ExecUser>& exec) {
  auto taken = readBundle(clusterConfig, entryName);
  if (!taken) return taken.Err();
  if (exec) taken->user = execEntry(entryName, *exec);
  // The references were checked to lie inside the cluster's folder.
  for (auto [entry, kind] :
       {std::pair{&taken->cluster, &kCluster}, std::pair{&taken->user, &kUser}}) {
    YAML::Node body = (*entry)[kind->entry];
    for (const char* key : kind->files) {
      if (!body[key]) continue;
      const auto content = files::ReadFile(body[key].Scalar());
      if (!content) return content.Err();
      body.remove(key);
      body[std::string(key) + "-data"] = nbsdk::authentication::Base64Encode(*content);
    }
  }
  YAML::Node doc(YAML::NodeType::Map);
  doc["apiVersion"] = "v1";
  doc["kind"] = "Config";
  doc["clusters"].push_back(taken->cluster);
  doc["contexts"].push_back(taken->context);
  doc["users"].push_back(taken->user);
  doc["current-context"] = entryName;
  return WriteKubeConfigYAML(doc);
}

}  // namespace kelvane::resources::pellor
