#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/core_config.h"
#include "nimbara-cli-sdk/plugin/plugin_context.h"
#include "nimbara-cli-sdk/plugin/run_failure.h"
#include "nimbara-cli-sdk/plugin/start.h"

namespace nbsdk::plugin {

void Run(Plugin& plugin, const std::vector<std::string>& args) {
  // The host files are read on first use, inside the plug-in's run, where
  // this failure is caught.
  auto config = core_config::NewCoreConfig([](const Error& err) {
    RaiseFailure(strfmt::Sprintf("Configuration error: %v", err.Message()));
  });
  // Only the name outlives this: the rest of the description is let go
  // before the run, whose memory then reuses it.
  auto context = NewPluginContext(plugin.GetMetadata().Name, config);
  plugin.Run(*context, args);
}

}  // namespace nbsdk::plugin
