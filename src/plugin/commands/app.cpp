#include "plugin/commands/app.h"

#include <iostream>
#include <map>
#include <memory>

#include "plugin/commands/handlers.h"
#include "plugin/i18n/i18n.h"
#include "plugin/models/catalogue.h"

namespace kelvane::commands {
namespace {

template <class H>
std::function<void(nbsdk::cli::Context&)> Bind(nbsdk::plugin::PluginContext& context,
                                               nbsdk::terminal::UI& ui) {
  // Captures references and makes the handler per call, so no handler state carries over from one
  // command to the next.
  return [&context, &ui](nbsdk::cli::Context& c) { H(ui, context).Run(c); };
}

std::string GeneralHelpTemplate() {
  // T fills {{.Command}} here; the other double-brace fields stay in the text for the help printer
  // to fill.
  return i18n::T("NAME:") + "\n   {{.Name}} - {{.Usage}}\n\n" + i18n::T("USAGE:") +
         "\n   nb kl <command> [arguments...] [command options]\n\n" + i18n::T("COMMANDS:") +
         "\n{{range .Commands}}   {{.Name}}\t{{.Usage}}\n{{end}}   help, h\t" +
         i18n::T("Shows a list of commands or help for one command") + "\n\n" +
         i18n::T("Run {{.Command}} for more information about a command.",
                 {{"Command", "'nb kl help <command>'"}}) +
         "\n";
}

}  // namespace

nbsdk::cli::App GetCLIApp(nbsdk::plugin::PluginContext& context, nbsdk::terminal::UI& ui) {
  using Action = std::function<void(nbsdk::cli::Context&)>;
  const std::map<std::string, Action, std::less<>> actions = {
      {"init", Bind<Init>(context, ui)},
      {"api", Bind<Auth>(context, ui)},
      {"credentials-set", Bind<Auth>(context, ui)},
      {"credentials-unset", Bind<Auth>(context, ui)},
      {"cluster-create", Bind<Cluster>(context, ui)},
      {"cluster-config", Bind<Cluster>(context, ui)},
      {"cluster-config-rm", Bind<Cluster>(context, ui)},
      {"cluster-get", Bind<Cluster>(context, ui)},
      {"clusters", Bind<Cluster>(context, ui)},
      {"cluster-rm", Bind<Cluster>(context, ui)},
      {"cluster-subnet-add", Bind<Cluster>(context, ui)},
      {"cluster-token", Bind<ClusterToken>(context, ui)},
      {"worker-add", Bind<Worker>(context, ui)},
      {"workers", Bind<Worker>(context, ui)},
      {"worker-get", Bind<Worker>(context, ui)},
      {"worker-reboot", Bind<Worker>(context, ui)},
      {"worker-reload", Bind<Worker>(context, ui)},
      {"worker-rm", Bind<Worker>(context, ui)},
      {"cluster-service-bind", Bind<Resource>(context, ui)},
      {"datacenters", Bind<Resource>(context, ui)},
      {"machine-types", Bind<Resource>(context, ui)},
      {"vlans", Bind<Resource>(context, ui)},
      {"subnets", Bind<Resource>(context, ui)},
      {"webhook-create", Bind<Event>(context, ui)},
  };

  nbsdk::cli::App app;
  app.Name = "nimbara kl";
  app.Usage = i18n::T("Plug-in for the Veltrix Nimbara Kelvane");
  app.CommandHelpTemplate = models::HelpTemplate();
  app.AppHelpTemplate = GeneralHelpTemplate();
  app.Out = &ui.Writer();
  app.Err = &std::cerr;
  for (const auto& entry : models::CLICommands()) {
    nbsdk::cli::Command c;
    c.Name = entry.Name;
    c.Description = entry.Description;
    c.Usage = entry.Usage;
    c.Flags = entry.Flags;
    if (auto it = actions.find(entry.Name); it != actions.end()) c.Action = it->second;
    app.Commands.push_back(std::move(c));
  }
  return app;
}

}  // namespace kelvane::commands
