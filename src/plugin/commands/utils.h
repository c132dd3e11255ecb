#pragma once

// What every command handler shares: reading required flags, asking for
// confirmation, the login check, and the uniform failure output that ends the
// run. The operations marked "does not return" raise the run's failure.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error_response.h"
#include "nimbara-cli-sdk/common/cli/app.h"
#include "nimbara-cli-sdk/nimbara/terminal/ui.h"
#include "nimbara-cli-sdk/plugin/plugin_context.h"

namespace kelvane::commands {

using nbsdk::cli::Context;
using nbsdk::plugin::PluginContext;
using nbsdk::terminal::UI;

// "FAILED", "Incorrect Usage.", an empty line and the command's help. Does not return.
// With --json, the error object on standard error instead (json_output.h).
[[noreturn]] void FailWithUsage(const Context& c, UI& ui);

// "FAILED" and the message; a service error reply (its JSON text) is shown by
// description, code and incident id. Control characters in what is shown are
// written as visible escapes (EscapeControls): the text may be a service's.
// With --json, the error object on standard error instead. Does not return.
[[noreturn]] void FailWithError(std::string_view message, UI& ui);

// FailWithError for a command line that lacks an argument or a required
// flag; with --json the error object also holds the command's usage line,
// as for every other wrong command line.
[[noreturn]] void FailWithMissing(std::string_view message, const Context& c, UI& ui);

// An empty line, "description (code)" and "Incident ID: id".
void FailWithErrorResponse(const lib::ErrorResponse& response, UI& ui);

// Adds a record's fields to `into` under their JSON keys.
template <class Record>
void WalkStruct(const Record& record, std::map<std::string, std::string>& into) {
  record.Walk(into);
}

// Returns when the "f" flag is set or the user agrees to "<question> (Y/N)";
// otherwise fails with "Operation cancelled". With --json nothing is asked:
// without "f" it fails at once, naming the flag.
void ConfirmOperation(std::string_view question, const Context& c, UI& ui);

bool GetFlag(std::string_view name, const Context& c);

// The flag's text, else the default, else fails with "Parameter --%s is required".
std::string GetRequiredString(std::string_view name, std::optional<std::string> fallback,
                              const Context& c, UI& ui);

// The flag's integer (0 counts as not given), else the default, else fails.
int64_t GetRequiredInt(std::string_view name, std::optional<int64_t> fallback, const Context& c,
                       UI& ui);

// True when the user is logged in to an account; otherwise fails.
bool AssertConfigured(PluginContext& context, UI& ui);

}  // namespace kelvane::commands
