#include "nimbara-cli-sdk/plugin/plugin.h"

#include <nlohmann/json.hpp>

#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

namespace nbsdk::plugin {
namespace {

std::string TrimSpace(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

nlohmann::ordered_json VersionJSON(const VersionType& v) {
  return {{"Major", v.Major}, {"Minor", v.Minor}, {"Build", v.Build}};
}

}  // namespace

std::string VersionType::String() const {
  return strfmt::Sprintf("%d.%d.%d", Major, Minor, Build);
}

std::string Command::FullName() const {
  return TrimSpace(Namespace + " " + Name);
}

std::vector<std::string> Command::FullNames() const {
  std::vector<std::string> names{FullName()};
  if (!Alias.empty()) names.push_back(TrimSpace(Namespace + " " + Alias));
  return names;
}

std::string MetadataJSON(const PluginMetadata& m) {
  using nlohmann::ordered_json;
  ordered_json namespaces = ordered_json::array();
  for (const auto& ns : m.Namespaces)
    namespaces.push_back({{"Name", ns.Name}, {"Description", ns.Description}});
  ordered_json commands = ordered_json::array();
  for (const auto& c : m.Commands) {
    ordered_json flags = ordered_json::array();
    for (const auto& f : c.Flags)
      flags.push_back({{"Name", f.Name}, {"Description", f.Description}, {"HasValue", f.HasValue}});
    commands.push_back({{"Namespace", c.Namespace},
                        {"Name", c.Name},
                        {"Alias", c.Alias},
                        {"Description", c.Description},
                        {"Usage", c.Usage},
                        {"Flags", std::move(flags)}});
  }
  ordered_json doc = {{"Name", m.Name},
                      {"Version", VersionJSON(m.Version)},
                      {"MinCliVersion", VersionJSON(m.MinCliVersion)},
                      {"Namespaces", std::move(namespaces)},
                      {"Commands", std::move(commands)}};
  // Texts come from our own bundles and are valid UTF-8; replacing rather than
  // throwing keeps a damaged text from taking the metadata down with it.
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace nbsdk::plugin
