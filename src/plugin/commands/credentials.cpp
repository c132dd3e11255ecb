#include "plugin/commands/handlers.h"
#include "plugin/commands/json_output.h"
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
  // With --json: the account the service now holds credentials for (or
  // none), and under which user name; never the key.
  nlohmann::ordered_json shown = {{"account", context.AccountID()}};
  if (c.command().Name == "credentials-set") {
    SayProgress(ui, "Setting account credentials...");
    const std::string user = GetRequiredString(cfg::ConfigFerraneUserFlag, std::nullopt, c, ui);
    const std::string key = GetRequiredString(cfg::ConfigFerraneAPIFlag, std::nullopt, c, ui);
    auto endpoint = resources::pellor::GetPellorEndpoint(context, user, key);
    SucceedOrFail(endpoint.SetCredentials(), ui);
    shown[cfg::ConfigFerraneUserFlag] = user;
  } else {
    SayProgress(ui, "Removing account credentials...");
    auto endpoint = resources::pellor::GetPellorEndpoint(context, "", "");
    SucceedOrFail(endpoint.UnsetCredentials(), ui);
  }
  if (JSONOutput()) return PrintJSON(ui, JSONText(shown));
  ui.Ok();
}

}  // namespace kelvane::commands
