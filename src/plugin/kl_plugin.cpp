/*
 * Describes the plug-in to its host, joining the model catalogue's namespaces and commands with a
 * version whose last part is parsed from a string.
 */
#include "plugin/kl_plugin.h"

#include <charconv>
#include <stdexcept>

#include "plugin/build_settings.h"
#include "plugin/models/catalogue.h"

namespace kelvane::plugin {

std::string DynamicBuildNumber;

KlPlugin::KlPlugin() = default;
KlPlugin::~KlPlugin() = default;

nbsdk::plugin::VersionType KlPlugin::Version() const {
  const std::string build = DynamicBuildNumber.empty() ? "10000" : DynamicBuildNumber;
  int number = 0;
  auto [end, ec] = std::from_chars(build.data(), build.data() + build.size(), number);
  // Parsing stops at the first non-digit, so "12a" gives 12 but leaves end short of the text; a
  // number too big for int sets ec.
  if (ec != std::errc() || end != build.data() + build.size())
    throw std::invalid_argument("invalid build number \"" + build + "\"");
  return {build::kVersionMajor, build::kVersionMinor, number};
}

nbsdk::plugin::PluginMetadata KlPlugin::GetMetadata() {
  nbsdk::plugin::PluginMetadata m;
  m.Name = "kelvane";
  // Throws on a malformed build number, and then no metadata is returned.
  m.Version = Version();
  m.MinCliVersion = {0, 4, 9};
  m.Namespaces = models::Namespaces();
  m.Commands = models::GetPluginCommandDefinition();
  return m;
}

}  // namespace kelvane::plugin
