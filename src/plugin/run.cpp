#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string_view>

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

// With --json a script takes the exit code for whether standard output holds
// the result: output that got lost (a full disk, a closed file, a reader
// that went away) fails the run, with the reason on standard error.
void failOnLostOutput(std::ostream& out) {
  out.flush();
  if (const auto lost = nbsdk::terminal::WriteFailure(out)) {
    std::cerr << "cannot write to standard output: " << lost->Message() << '\n';
    std::cerr.flush();
    nbsdk::plugin::RaiseFailure("1");
  }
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

    // With --json, standard output holds the document alone: the notice
    // goes to standard error, without colours. A due notice waits for a
    // command a person runs: kubectl runs the credential command on every
    // call, and the check would cost it a request once a day.
    const bool json = app.FlagOn(args, "json");
    commands::SetJSONOutput(json);
    if (json) nbsdk::terminal::ReportBrokenPipes();
    if (credential) {
      nbsdk::trace::Logger().Println("The update check waits for another command");
    } else if (!json) {
      CheckPluginVersion(context, *ui, Version());
    } else if (const auto notice = UpdateNotice(context, Version())) {
      std::cerr << nbsdk::terminal::Decolorize(*notice) << '\n';
      std::cerr.flush();
    }

    // A command line the parser refuses fails the way the command's own
    // failures do. kubectl shows the credential command's standard error
    // above its own error: the parser's line alone goes there. Help that was
    // asked for stays on standard output, as for every command.
    if (credential) {
      app.UsageError = [](const nbsdk::cli::Command&, std::string_view error) {
        commands::FailCredential("Incorrect Usage: " + std::string(error));
      };
    } else if (json) {
      app.UsageError = [](const nbsdk::cli::Command& command, std::string_view error) {
        commands::FailWithJSONError("Incorrect Usage: " + std::string(error),
                                    {{"usage", command.Usage}});
      };
    }

    std::vector<std::string> argv{"kube"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto code = app.Run(argv);
    if (json) failOnLostOutput(ui->Writer());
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
