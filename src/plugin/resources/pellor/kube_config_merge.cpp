#include "plugin/resources/pellor/kube_config_merge.h"

#include <yaml-cpp/yaml.h>

#include <filesystem>

#include "nimbara-cli-sdk/common/envvars/envvars.h"
#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "nimbara-cli-sdk/nimbara/configuration/config_helpers/config_helpers.h"
#include "plugin/commands/shell_line.h"

namespace kelvane::resources::pellor {
namespace {

namespace fs = std::filesystem;
namespace files = nbsdk::file_helpers;

// The lists a kubeconfig holds, and in each entry the keys of file references.
struct NamedList {
  const char* list;
  const char* entry;
  std::initializer_list<const char*> files;
};
constexpr NamedList kLists[] = {
    {"clusters", "cluster", {"certificate-authority"}},
    {"contexts", "context", {}},
    {"users", "user", {"client-certificate", "client-key"}},
};

nbsdk::Error unreadable(const std::string& file, const std::string& why) {
  return nbsdk::Error("The kubeconfig " + file + " could not be read (" + why +
                      "); it was left as it is.");
}

// The entries' names must be texts for a match by name.
std::optional<std::string> nameOf(const YAML::Node& entry) {
  if (!entry.IsMap() || !entry["name"] || !entry["name"].IsScalar()) return std::nullopt;
  return entry["name"].Scalar();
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

nbsdk::Result<MergedKubeConfig> MergeKubeConfig(const std::string& clusterConfig,
                                                const std::string& target) {
  YAML::Node cluster;
  try {
    const auto text = files::ReadFile(clusterConfig);
    if (!text) return text.Err();
    cluster = YAML::Load(*text);
  } catch (const YAML::Exception& e) {
    return nbsdk::Error("The cluster configuration " + clusterConfig +
                        " could not be read: " + e.what());
  }
  if (!cluster.IsMap())
    return nbsdk::Error("The cluster configuration " + clusterConfig + " is not a kubeconfig.");

  // References relative to the cluster's file point into its directory.
  const fs::path directory = fs::absolute(files::PathFromUTF8(clusterConfig)).parent_path();
  for (const NamedList& kind : kLists) {
    const YAML::Node entries = cluster[kind.list];
    if (!entries || !entries.IsSequence()) continue;
    for (YAML::Node entry : entries) {
      YAML::Node body = entry[kind.entry];
      if (!body || !body.IsMap()) continue;
      for (const char* key : kind.files) {
        if (!body[key] || !body[key].IsScalar()) continue;
        const fs::path reference = files::PathFromUTF8(body[key].Scalar());
        if (reference.is_relative())
          body[key] = files::UTF8FromPath((directory / reference).lexically_normal());
      }
    }
  }

  // Every cluster's bundle names its user after the login, but each holds
  // that cluster's own credentials: matched by that name, the second
  // cluster merged would take the first one's credentials away. Each
  // context's user is renamed after the context.
  if (cluster["contexts"] && cluster["contexts"].IsSequence() && cluster["users"] &&
      cluster["users"].IsSequence()) {
    YAML::Node renamed(YAML::NodeType::Sequence);
    for (YAML::Node context : cluster["contexts"]) {
      const auto contextName = nameOf(context);
      YAML::Node body = context["context"];
      if (!contextName || !body || !body.IsMap() || !body["user"] || !body["user"].IsScalar())
        continue;
      const std::string user = body["user"].Scalar();
      for (const YAML::Node& entry : cluster["users"]) {
        if (nameOf(entry) != user) continue;
        YAML::Node copy = YAML::Clone(entry);
        copy["name"] = *contextName + "/" + user;
        renamed.push_back(copy);
        body["user"] = *contextName + "/" + user;
        break;
      }
    }
    if (renamed.size() > 0) cluster["users"] = renamed;
  }

  YAML::Node merged;
  const auto existing = files::ReadFile(target);
  if (existing) {
    try {
      merged = YAML::Load(*existing);
    } catch (const YAML::Exception& e) {
      return unreadable(target, e.what());
    }
    if (merged.IsNull()) {
      merged = YAML::Node(YAML::NodeType::Map);
    } else if (!merged.IsMap()) {
      return unreadable(target, "not a mapping");
    }
  } else {
    std::error_code ec;
    if (fs::exists(files::PathFromUTF8(target), ec) || ec)
      return unreadable(target, existing.Err().Message());
    merged = YAML::Node(YAML::NodeType::Map);
    merged["apiVersion"] = "v1";
    merged["kind"] = "Config";
  }

  for (const NamedList& kind : kLists) {
    YAML::Node into = merged[kind.list];
    if (into && !into.IsNull() && !into.IsSequence())
      return unreadable(target, std::string(kind.list) + " is not a list");
    if (!into || into.IsNull()) {
      merged[kind.list] = YAML::Node(YAML::NodeType::Sequence);
      into = merged[kind.list];
    }
    const YAML::Node from = cluster[kind.list];
    if (!from || !from.IsSequence()) continue;
    for (const YAML::Node& entry : from) {
      const auto name = nameOf(entry);
      bool replaced = false;
      for (std::size_t i = 0; name && i < into.size(); ++i) {
        if (nameOf(into[i]) == name) {
          into[i] = entry;
          replaced = true;
          break;
        }
      }
      if (!replaced) into.push_back(entry);
    }
  }

  std::string context;
  if (cluster["current-context"] && cluster["current-context"].IsScalar())
    context = cluster["current-context"].Scalar();
  if (context.empty() && cluster["contexts"] && cluster["contexts"].IsSequence() &&
      cluster["contexts"].size() > 0)
    context = nameOf(cluster["contexts"][0]).value_or("");
  if (context.empty())
    return nbsdk::Error("The cluster configuration " + clusterConfig + " names no context.");
  merged["current-context"] = context;

  YAML::Emitter out;
  out << merged;
  if (!out.good())
    return nbsdk::Error("The kubeconfig could not be written: " + out.GetLastError());
  std::string text = out.c_str();
  text += '\n';

  const fs::path parent = files::PathFromUTF8(target).parent_path();
  if (!parent.empty()) {
    if (auto failure = files::MkdirAll(files::UTF8FromPath(parent), 0700)) return *failure;
  }
  if (auto failure = files::WriteFileAtomic(target, text, 0600)) return *failure;
  return MergedKubeConfig{target, context};
}

}  // namespace kelvane::resources::pellor
