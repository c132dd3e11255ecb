#include <charconv>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "nimbara-cli-sdk/common/envvars/envvars.h"
#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"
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
// The credential command's failure is one line that kubectl copies to the
// terminal, and its text may hold a host file's bytes.
[[noreturn]] void EndRun(const std::string& text, std::ostream& out, bool credential) {
  if (auto code = ExitCode(text)) {
    out.flush();
    std::exit(*code);
  }
  if (credential) {
    out << nbsdk::terminal::EscapeControls(text, nbsdk::terminal::TextShape::Line) << "\n";
  } else {
    out << text << "\n";
  }
  out.flush();
  std::exit(1);
}

// The parser speaks only when the command did not run: with the help that
// was asked for, which stays on standard output as for every command, or
// with a usage error ahead of that help. kubectl reads standard output as
// the credential and shows standard error above its own error: of a usage
// error it gets the error's line alone there, and exit code 1.
void forwardCredentialParserOutput(nbsdk::cli::App& app, const std::string& said,
                                   std::ostream& helpOut) {
  if (said.empty()) return;
  const nbsdk::cli::Command* command = app.Find(commands::kClusterTokenCommand);
  std::ostringstream help;
  app.Out = &help;
  if (command) app.ShowCommandHelp(*command);
  if (said == help.str()) {
    helpOut << said;
    helpOut.flush();
    return;
  }
  std::string_view error(said);
  if (error.ends_with(help.str())) error.remove_suffix(help.str().size());
  // The blank line between the error and the help.
  for (int i = 0; i < 2 && error.ends_with('\n'); ++i) error.remove_suffix(1);
  commands::FailCredential(error);
}

}  // namespace

void KlPlugin::Run(nbsdk::plugin::PluginContext& context, const std::vector<std::string>& args) {
  // The Kubernetes CLI reads the credential command's standard output as
  // one document: whatever else it has to say goes to standard error, from
  // the first read of the host files on.
  const bool credential = !args.empty() && args[0] == commands::kClusterTokenCommand;
  std::ostream* out = credential ? &std::cerr : &std::cout;
  try {
    const std::string env_trace = nbsdk::envvars::Get("NIMBARA_TRACE");
    nbsdk::trace::SetLogger(
        nbsdk::trace::NewLogger(env_trace.empty() ? context.Trace() : env_trace));

    if (!ui) ui = nbsdk::terminal::NewStdUI();
    if (!credential) out = &ui->Writer();

    auto app = commands::GetCLIApp(context, *ui);
    app.CommandHelpTemplate = models::HelpTemplate();
    std::ostringstream parserOutput;
    if (credential) app.Out = &parserOutput;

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
    const auto code = app.Run(argv);
    if (credential) forwardCredentialParserOutput(app, parserOutput.str(), ui->Writer());
    if (code) nbsdk::plugin::RaiseFailure(std::to_string(*code));
  } catch (const nbsdk::plugin::RunFailure& failure) {
    EndRun(failure.Text(), *out, credential);
  } catch (const std::exception& unexpected) {
    EndRun(unexpected.what(), *out, credential);
  }
  // A normal return: close the trace when it can be closed.
  if (auto* closer = dynamic_cast<nbsdk::trace::Closer*>(&nbsdk::trace::Logger())) closer->Close();
}

}  // namespace kelvane::plugin
