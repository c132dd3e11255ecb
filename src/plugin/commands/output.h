#pragma once

// Small pieces of output the command handlers share.

#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "plugin/commands/json_output.h"
#include "plugin/commands/utils.h"

namespace kelvane::commands {

// A printed field with no text shows as "-".
inline std::string_view DashView(std::string_view value) {
  return value.empty() ? std::string_view("-") : value;
}
inline std::string Dash(std::string_view value) {
  return std::string(DashView(value));
}

// Progress lines and "OK" are for people: with --json standard output holds
// the document alone.
inline void SayProgress(UI& ui, std::string_view line) {
  if (!JSONOutput()) ui.Say("%s", line);
}
inline void OkUnlessJSON(UI& ui) {
  if (!JSONOutput()) ui.Ok();
}

// The value of a service call, or the run ends with its error text.
template <class T>
T ValueOrFail(nbsdk::Result<T> result, UI& ui) {
  if (!result) FailWithError(result.Err().Message(), ui);
  return std::move(result).Value();
}

inline void SucceedOrFail(const nbsdk::MaybeError& error, UI& ui) {
  if (error) FailWithError(error->Message(), ui);
}

// "Label:<tabs>value" with the label coloured; `tabs` is "\t" or "\t\t". The
// value is a service's data: it stays on its line, its control characters
// shown as escapes.
std::string FieldLine(std::string_view label, std::string_view tabs, std::string_view value);

// A service reply's JSON text as one printed line. The JSON encoder writes C0
// controls as \u escapes already, but not DEL or the C1 controls.
std::string JSONLine(std::string_view json);

}  // namespace kelvane::commands
