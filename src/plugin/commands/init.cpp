#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "plugin/commands/handlers.h"
#include "plugin/commands/json_output.h"
#include "plugin/commands/output.h"
#include "plugin/commands/utils.h"
#include "plugin/i18n/i18n.h"
#include "plugin/resources/configuration/configuration.h"

namespace kelvane::commands {

namespace cfg = resources::configuration;

// The settings in force, as `api --json` prints them (auth.cpp).
void PrintSettingsJSON(UI& ui, PluginContext& context);

void ValidatePellorEndpoint(UI& ui, PluginContext& context, const std::string& host) {
  std::string endpoint = host;
  if (!host.empty()) {
    if (!JSONOutput())
      ui.Say("Using user provided API endpoint: %s", nbsdk::terminal::EntityNameColor(host));
  } else {
    // Production first: the staging host name does not contain the production one.
    const std::string platform = context.APIEndpoint();
    const std::string prod = cfg::PlatformAPIHost(), stage = cfg::StagePlatformAPIHost();
    if (!prod.empty() && platform.find(prod) != std::string::npos) {
      endpoint = cfg::APIEndpointDefault();
    } else if (!stage.empty() && platform.find(stage) != std::string::npos) {
      endpoint = cfg::StageAPIEndpoint();
    }
    if (!JSONOutput())
      ui.Say("Using default API endpoint: %s", nbsdk::terminal::EntityNameColor(endpoint));
  }
  // A choice that did not reach the file would be gone with this run.
  SucceedOrFail(cfg::SetConfig(cfg::ConfigAPIEndpoint, endpoint, context.PluginConfig()), ui);
  if (cfg::ImportConfigFromPellorAPI(context.PluginConfig()))
    FailWithError(nbsdk::strfmt::Sprintf("%s %s", i18n::T("Could not access endpoint:"), endpoint),
                  ui);
  // With --json the choice shows in the document: the settings now in force.
  if (JSONOutput()) return PrintSettingsJSON(ui, context);
  ui.Ok();
}

void Init::Run(const nbsdk::cli::Context& c) {
  ValidatePellorEndpoint(ui_, context_, c.String(cfg::ConfigInitHostFlag));
}

}  // namespace kelvane::commands
