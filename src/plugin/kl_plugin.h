#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nimbara-cli-sdk/plugin/plugin.h"

namespace nbsdk::terminal {
class UI;
}

namespace kelvane::plugin {

// The build number the metadata reports; main copies the built-in one here at
// start. Empty reports 10000.
extern std::string DynamicBuildNumber;

class KlPlugin : public nbsdk::plugin::Plugin {
 public:
  KlPlugin();
  ~KlPlugin() override;

  nbsdk::plugin::PluginMetadata GetMetadata() override;
  // The version GetMetadata reports, without building the rest of it.
  nbsdk::plugin::VersionType Version() const;
  void Run(nbsdk::plugin::PluginContext& context, const std::vector<std::string>& args) override;

  // The terminal UI the run uses; the run creates the standard one when none
  // was placed here beforehand.
  std::shared_ptr<nbsdk::terminal::UI> ui;
};

}  // namespace kelvane::plugin
