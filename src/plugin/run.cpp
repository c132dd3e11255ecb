#include <charconv>
#include <cstdlib>
#include <iostream>

#include "nimbara-cli-sdk/common/envvars/envvars.h"
#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/nimbara/terminal/ui.h"
#include "nimbara-cli-sdk/nimbara/trace/trace.h"
#include "nimbara-cli-sdk/plugin/run_failure.h"
#include "plugin/commands/app.h"
#include "plugin/commands/exec_credential.h"
#include "plugin/commands/json_output.h"
#include "plugin/kl_plugin.h"
#include "plugin/models/catalogue.h"
#include "plugin/update_notice.h"

namespace kelvane::plugin {
namespace {

// A decimal text (optionally signed) is an exit code.
std::optional<int> ExitCode(const std::string& text) {
  std::string_view s(text);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  int code = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), code);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return code;
}

// The failure catcher: ends the process. The trace closer does not run.
[[noreturn]] void EndRun(const std::string& text, std::ostream& out) {
  if (auto code = ExitCode(text)) {
    out.flush();
    std::exit(*code);
  }
  out << text << "\n";
  out.flush();
  std::exit(1);
}

}  // namespace

void KlPlugin::Run(nbsdk::plugin::PluginContext& context, const std::vector<std::string>& args) {
  std::ostream* out = &std::cout;
  try {
    const std::string env_trace = nbsdk::envvars::Get("NIMBARA_TRACE");
    nbsdk::trace::SetLogger(
        nbsdk::trace::NewLogger(env_trace.empty() ? context.Trace() : env_trace));

    if (!ui) ui = nbsdk::terminal::NewStdUI();
    // The Kubernetes CLI reads the credential command's standard output as
    // one document: whatever else it has to say goes to standard error.
    const bool credential = !args.empty() && args[0] == commands::kClusterTokenCommand;
    out = credential ? &std::cerr : &ui->Writer();

    auto app = commands::GetCLIApp(context, *ui);
    app.CommandHelpTemplate = models::HelpTemplate();

    // With --json, standard output holds the document alone: the notice
    // goes to standard error, without colours. A due notice waits for a
    // command a person runs: kubectl runs the credential command on every
    // call, and the check would cost it a request once a day.
    const bool json = app.FlagOn(args, "json");
    commands::SetJSONOutput(json);
    if (credential) {
      nbsdk::trace::Logger().Println("The update check waits for another command");
    } else if (!json) {
      CheckPluginVersion(context, *ui, Version());
    } else if (const auto notice = UpdateNotice(context, Version())) {
      std::cerr << nbsdk::terminal::Decolorize(*notice) << '\n';
      std::cerr.flush();
    }

    std::vector<std::string> argv{"kube"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (auto code = app.Run(argv)) nbsdk::plugin::RaiseFailure(std::to_string(*code));
  } catch (const nbsdk::plugin::RunFailure& failure) {
    EndRun(failure.Text(), *out);
  } catch (const std::exception& unexpected) {
    EndRun(unexpected.what(), *out);
  }
  // A normal return: close the trace when it can be closed.
  if (auto* closer = dynamic_cast<nbsdk::trace::Closer*>(&nbsdk::trace::Logger())) closer->Close();
}

}  // namespace kelvane::plugin
