#pragma once

#include <string>
#include <vector>

#include "nimbara-cli-sdk/plugin/plugin.h"

namespace nbsdk::plugin {

// The entry of any plug-in. With the single argument "SendMetadata" it writes
// the metadata JSON to standard output and returns, reading no file; otherwise
// it runs the command line. Returns the process exit code.
int Start(Plugin& plugin, int argc, const char* const* argv);

// Prepares the host login state and runs the plug-in over `args`.
void Run(Plugin& plugin, const std::vector<std::string>& args);

}  // namespace nbsdk::plugin
