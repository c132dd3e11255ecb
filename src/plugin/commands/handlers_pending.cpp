#include "plugin/commands/handlers.h"
#include "plugin/commands/utils.h"

// The login check is every one of these handlers' first step; the service
// calls that follow it come with the service client.

namespace kelvane::commands {

void RunCredentials(const Context&, UI& ui, PluginContext& context) {
  AssertConfigured(context, ui);
}
void Cluster::Run(const nbsdk::cli::Context&) { AssertConfigured(context_, ui_); }
void Worker::Run(const nbsdk::cli::Context&) { AssertConfigured(context_, ui_); }
void Resource::Run(const nbsdk::cli::Context&) { AssertConfigured(context_, ui_); }
void Event::Run(const nbsdk::cli::Context&) { AssertConfigured(context_, ui_); }

}  // namespace kelvane::commands
