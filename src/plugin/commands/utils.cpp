/*
 * Reads flags, checks the login and asks for confirmation on behalf of the command handlers, and
 * ends the run when one of these goes wrong. With --json a failure becomes a JSON error; otherwise
 * FAILED and the reason are printed, and RaiseFailure gets an empty text because everything to
 * show is already out. Callers can rely on the values they get back, since a failure never returns
 * to them.
 */
#include "plugin/commands/utils.h"

#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"
#include "nimbara-cli-sdk/nimbara/trace/trace.h"
#include "nimbara-cli-sdk/plugin/run_failure.h"
#include "plugin/commands/json_output.h"

namespace kelvane::commands {

using nbsdk::terminal::EscapeControls;
using nbsdk::terminal::FailureColor;
using nbsdk::terminal::TextShape;

void FailWithUsage(const Context& c, UI& ui) {
  // FailWithJSONError ends the run, so the lines below serve text mode alone.
  if (JSONOutput()) FailWithJSONError("Incorrect Usage.", {{"usage", c.command().Usage}});
  ui.Say("%s", FailureColor("FAILED"));
  ui.Say("Incorrect Usage.");
  ui.Say("");
  c.app().ShowCommandHelp(c.command());
  nbsdk::plugin::RaiseFailure("");
}

void FailWithError(std::string_view message, UI& ui) {
  // Traced before the output mode is chosen, so the message reaches the trace either way.
  nbsdk::trace::Logger().Println("Failing with error: ", message);
  if (JSONOutput()) FailWithJSONError(message);
  ui.Say("%s", FailureColor("FAILED"));
  // A message that parses as a service's error reply is shown by its fields, other text as it
  // came.
  auto response = lib::ParseErrorResponse(message);
  if (response.Ok()) {
    FailWithErrorResponse(*response, ui);
  } else {
    // Often a service's words: a reply body, a decoder's or transport's text.
    ui.Say("%s", EscapeControls(message, TextShape::Block));
    ui.Say("");
  }
  nbsdk::plugin::RaiseFailure("");
}

void FailWithMissing(std::string_view message, const Context& c, UI& ui) {
  // Handled here because FailWithError would send the message without the usage line.
  if (JSONOutput()) FailWithJSONError(message, {{"usage", c.command().Usage}});
  FailWithError(message, ui);
}

void FailWithErrorResponse(const lib::ErrorResponse& response, UI& ui) {
  std::map<std::string, std::string> fields;
  WalkStruct(response, fields);
  // operator[] reads a missing key as the empty text.
  ui.Say("");
  ui.Say("%s (%s)", EscapeControls(fields["description"], TextShape::Block),
         EscapeControls(fields["code"], TextShape::Line));
  ui.Say("Incident ID: %s", EscapeControls(fields["incidentID"], TextShape::Line));
}

void ConfirmOperation(std::string_view question, const Context& c, UI& ui) {
  // Looked at before the JSON test, so -f also lets a --json run through.
  if (GetFlag("f", c)) return;
  // A script has nobody to answer, and a question on standard output would
  // break its document: it learns at once which flag it needs.
  if (JSONOutput()) {
    FailWithJSONError(nbsdk::strfmt::Sprintf("%s needs an answer, and --json asks no questions: "
                                             "give -f to go ahead without it.",
                                             question),
                      {{"flag", "-f"}});
  }
  if (ui.Confirm("%s (Y/N)", question)) return;
  FailWithError("Operation cancelled", ui);
}

bool GetFlag(std::string_view name, const Context& c) {
  return c.Bool(name);
}

std::string GetRequiredString(std::string_view name, std::optional<std::string> fallback,
                              const Context& c, UI& ui) {
  std::string value = c.String(name);
  // An empty text counts as not given, so it takes the fallback too.
  if (!value.empty()) return value;
  if (fallback) return *fallback;
  FailWithMissing(nbsdk::strfmt::Sprintf("Parameter --%s is required", name), c, ui);
}

int64_t GetRequiredInt(std::string_view name, std::optional<int64_t> fallback, const Context& c,
                       UI& ui) {
  int64_t value = c.Int(name);
  // With a fallback of 5, a typed 0 gives 5; without one it fails as missing.
  if (value != 0) return value;
  if (fallback) return *fallback;
  FailWithMissing(nbsdk::strfmt::Sprintf("Parameter --%s is required", name), c, ui);
}

bool AssertConfigured(PluginContext& context, UI& ui) {
  std::string account = context.AccountID();
  if (!account.empty()) return true;
  nbsdk::trace::Logger().Printf("Account ID is missing %s", account);
  FailWithError("The client is not yet configured. Run `nb login`.", ui);
}

}  // namespace kelvane::commands
