#include "plugin/commands/handlers.h"
#include "plugin/commands/output.h"
#include "plugin/commands/utils.h"
#include "plugin/resources/configuration/configuration.h"
#include "plugin/resources/pellor/pellor.h"

// The infrastructure credentials travel to the service in two request
// headers and are kept there, never by the plug-in.

namespace kelvane::commands {

namespace cfg = resources::configuration;

void RunCredentials(const Context& c, UI& ui, PluginContext& context) {
  AssertConfigured(context, ui);
  if (c.command().Name == "credentials-set") {
    ui.Say("%s", "Setting account credentials...");
    const std::string user = GetRequiredString(cfg::ConfigFerraneUserFlag, std::nullopt, c, ui);
    const std::string key = GetRequiredString(cfg::ConfigFerraneAPIFlag, std::nullopt, c, ui);
    auto endpoint = resources::pellor::GetPellorEndpoint(context, user, key);
    SucceedOrFail(endpoint.SetCredentials(), ui);
  } else {
    ui.Say("%s", "Removing account credentials...");
    auto endpoint = resources::pellor::GetPellorEndpoint(context, "", "");
    SucceedOrFail(endpoint.UnsetCredentials(), ui);
  }
  ui.Ok();
}

}  // namespace kelvane::commands
