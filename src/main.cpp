/*
 * Prepares the process, sets the build number, then hands the plug-in to the SDK, whose result
 * becomes the exit code.
 */
#include "nimbara-cli-sdk/plugin/start.h"
#include "plugin/build_settings.h"
#include "plugin/kl_plugin.h"
#include "plugin/startup.h"

int main(int argc, char** argv) {
  kelvane::plugin::Startup();
  kelvane::plugin::DynamicBuildNumber = kelvane::build::PluginBuildNumber;
  kelvane::plugin::KlPlugin plugin;
  return nbsdk::plugin::Start(plugin, argc, argv);
}
