#pragma once

#include "nimbara-cli-sdk/common/cli/app.h"
#include "nimbara-cli-sdk/nimbara/terminal/ui.h"
#include "nimbara-cli-sdk/plugin/plugin_context.h"

namespace kelvane::commands {

// The command application over the catalogue, in its current order, each
// command bound to its handler kind. Writes to the UI's output.
nbsdk::cli::App GetCLIApp(nbsdk::plugin::PluginContext& context, nbsdk::terminal::UI& ui);

}  // namespace kelvane::commands
