#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "plugin/commands/handlers.h"
#include "plugin/commands/json_output.h"
#include "plugin/commands/output.h"
#include "plugin/commands/utils.h"
#include "plugin/i18n/i18n.h"
#include "plugin/resources/configuration/configuration.h"

namespace kelvane::commands {

namespace cfg = resources::configuration;

void PrintSettingsJSON(UI& ui, PluginContext& context) {
  auto& settings = context.PluginConfig();
  // The settings under the keys they are stored by.
  const nlohmann::ordered_json shown = {
      {cfg::ConfigAPIEndpoint,
       cfg::GetConfigWithDefault(cfg::ConfigAPIEndpoint, cfg::APIEndpointDefault(), settings)},
      {cfg::ConfigVersionKey,
       cfg::GetConfigWithDefault(cfg::ConfigVersionKey, cfg::APIVersionDefault, settings)},
      {cfg::ConfigSSLKey,
       cfg::GetConfigWithDefault(cfg::ConfigSSLKey, "false", settings) == "true"},
  };
  PrintJSON(ui, JSONText(shown));
}

namespace {

void ShowEndpoint(UI& ui, PluginContext& context) {
  auto& settings = context.PluginConfig();
  if (JSONOutput()) return PrintSettingsJSON(ui, context);
  auto table = ui.Table({"", ""});
  table->Add(
      {i18n::T("API Endpoint:"),
       cfg::GetConfigWithDefault(cfg::ConfigAPIEndpoint, cfg::APIEndpointDefault(), settings)});
  table->Add({i18n::T("API Version:"),
              cfg::GetConfigWithDefault(cfg::ConfigVersionKey, cfg::APIVersionDefault, settings)});
  table->Add({i18n::T("Skip SSL Validation:"),
              cfg::GetConfigWithDefault(cfg::ConfigSSLKey, "false", settings)});
  table->Print();
}

void SetEndpoint(const Context& c, UI& ui, PluginContext& context, const std::string& endpoint) {
  auto& settings = context.PluginConfig();
  if (!JSONOutput()) {
    ui.Say("%s", i18n::T("Setting api endpoint to {{.Endpoint}}...",
                         {{"Endpoint", nbsdk::terminal::EntityNameColor(endpoint)}}));
  }
  // Storing is this command's job: a setting that did not reach the file
  // would be gone with this run, so that is a failure, not "OK".
  SucceedOrFail(cfg::SetConfig(cfg::ConfigSSLKey, c.Bool("skip-ssl-validation"), settings), ui);
  const std::string version = c.String("api-version");
  SucceedOrFail(cfg::SetConfig(cfg::ConfigVersionKey,
                               version.empty() ? cfg::APIVersionDefault : version, settings),
                ui);
  SucceedOrFail(cfg::SetConfig(cfg::ConfigAPIEndpoint,
                               endpoint.empty() ? cfg::APIEndpointDefault() : endpoint, settings),
                ui);
  // The new settings stay stored even when the endpoint does not answer.
  if (cfg::ImportConfigFromPellorAPI(settings))
    FailWithError(nbsdk::strfmt::Sprintf("%s %s", i18n::T("Could not access endpoint:"), endpoint),
                  ui);
  // With --json, the settings now in force are the output.
  if (JSONOutput()) return ShowEndpoint(ui, context);
  ui.Ok();
}

}  // namespace

void RunCredentials(const Context& c, UI& ui, PluginContext& context);

void Auth::Run(const nbsdk::cli::Context& c) {
  const std::string& name = c.command().Name;
  if (name == "api") {
    if (c.Args().size() > 1) FailWithUsage(c, ui_);
    if (c.Args().empty()) {
      ShowEndpoint(ui_, context_);
    } else {
      SetEndpoint(c, ui_, context_, c.Args()[0]);
    }
  } else if (name == "credentials-set" || name == "credentials-unset") {
    RunCredentials(c, ui_, context_);
  }
}

}  // namespace kelvane::commands
