#include "plugin/resources/pellor/merge_record.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"

namespace kelvane::resources::pellor {
namespace {

namespace files = nbsdk::file_helpers;

constexpr const char* kRecordFile = "kubeconfig-merges.json";
// A record of another layout is read as nothing rather than guessed at.
constexpr int kLayout = 1;

bool text(const nlohmann::json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string() &&
         !object[key].get_ref<const std::string&>().empty();
}

std::optional<std::vector<MergedCluster>> parse(const std::string& content) {
  const nlohmann::json doc = nlohmann::json::parse(content, nullptr, false);
  if (!doc.is_object() || doc.value("layout", 0) != kLayout || !doc.contains("clusters") ||
      !doc["clusters"].is_array())
    return std::nullopt;
  std::vector<MergedCluster> clusters;
  for (const nlohmann::json& c : doc["clusters"]) {
    if (!text(c, "id") || !text(c, "name") || !c.contains("merges") || !c["merges"].is_array())
      return std::nullopt;
    MergedCluster cluster{c["id"], c["name"], {}};
    for (const nlohmann::json& m : c["merges"]) {
      if (!text(m, "file") || !text(m, "name")) return std::nullopt;
      const bool server = m.contains("server") && m["server"].is_string();
      cluster.merges.push_back({m["file"], m["name"], server ? m["server"] : ""});
    }
    clusters.push_back(std::move(cluster));
  }
  return clusters;
}

}  // namespace

MergeRecord MergeRecord::Load(const std::string& folder) {
  MergeRecord record;
  record.path_ = folder + "/" + kRecordFile;
  const auto content = files::ReadFile(record.path_);
  if (!content) return record;
  if (auto clusters = parse(*content)) record.clusters_ = std::move(*clusters);
  return record;
}

const MergedCluster* MergeRecord::Find(const std::string& idOrName) const {
  // An id is matched first: a cluster may be named like another's id.
  for (const MergedCluster& c : clusters_)
    if (c.id == idOrName) return &c;
  for (const MergedCluster& c : clusters_)
    if (c.name == idOrName) return &c;
  return nullptr;
}

bool MergeRecord::Wrote(const std::string& file, const std::string& name) const {
  for (const MergedCluster& c : clusters_)
    for (const MergedEntries& m : c.merges)
      if (m.file == file && m.name == name) return true;
  return false;
}

void MergeRecord::Add(const std::string& id, const std::string& name,
                      const MergedEntries& entries) {
  for (MergedCluster& c : clusters_) {
    std::erase_if(c.merges, [&](const MergedEntries& m) {
      return m.file == entries.file && (c.id == id || m.name == entries.name);
    });
  }
  std::erase_if(clusters_, [&](const MergedCluster& c) { return c.merges.empty() && c.id != id; });
  auto it = std::find_if(clusters_.begin(), clusters_.end(),
                         [&](const MergedCluster& c) { return c.id == id; });
  if (it == clusters_.end()) it = clusters_.insert(clusters_.end(), MergedCluster{id, name, {}});
  it->name = name;
  it->merges.push_back(entries);
}

void MergeRecord::Forget(const std::string& id, const std::optional<std::string>& file) {
  for (MergedCluster& c : clusters_)
    if (c.id == id)
      std::erase_if(c.merges, [&](const MergedEntries& m) { return !file || m.file == *file; });
  std::erase_if(clusters_, [](const MergedCluster& c) { return c.merges.empty(); });
}

nbsdk::MaybeError MergeRecord::Save() const {
  nlohmann::ordered_json clusters = nlohmann::ordered_json::array();
  for (const MergedCluster& c : clusters_) {
    nlohmann::ordered_json merges = nlohmann::ordered_json::array();
    for (const MergedEntries& m : c.merges)
      merges.push_back({{"file", m.file}, {"name", m.name}, {"server", m.server}});
    clusters.push_back({{"id", c.id}, {"name", c.name}, {"merges", merges}});
  }
  const nlohmann::ordered_json doc = {{"layout", kLayout}, {"clusters", clusters}};
  const std::size_t slash = path_.find_last_of('/');
  if (auto failure = files::MkdirAll(path_.substr(0, slash), 0700)) return failure;
  return files::WriteFileAtomic(path_, doc.dump(2) + "\n", 0600);
}

}  // namespace kelvane::resources::pellor
