#include "nimbara-cli-sdk/plugin/run_failure.h"
#include "plugin/kl_plugin.h"

namespace kelvane::plugin {

// Interim until the command application exists.
void KlPlugin::Run(nbsdk::plugin::PluginContext&, const std::vector<std::string>&) {
  nbsdk::plugin::RaiseFailure("kelvane: running commands is not available in this build yet");
}

}  // namespace kelvane::plugin
