#pragma once

// Console colours. Every colour function wraps its text in bold ANSI colour
// sequences when colours are enabled and returns it unchanged otherwise. The
// decision is taken once per process, by InitColorSupport or, failing that, on
// the first use of a colour function.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nbsdk::terminal {

// An ANSI foreground colour code.
using Color = int32_t;

std::string HeaderColor(std::string_view message);
std::string CommandColor(std::string_view message);
std::string FailureColor(std::string_view message);
std::string SuccessColor(std::string_view message);
std::string EntityNameColor(std::string_view message);
std::string PromptColor(std::string_view message);
std::string TableContentHeaderColor(std::string_view message);
std::string WarningColor(std::string_view message);

std::string ColorizeBold(std::string_view message, Color color);

// The sequences a colour function puts before and after its text, for
// output laid out in place; both empty when colours are off.
struct ColorFrame {
  std::string open;
  std::string close;
};
ColorFrame TableContentHeaderFrame();

// Removes colour and erase-line sequences: ESC "[", optionally one or two
// digits optionally followed by ";" and one or two digits, then "m", "|" or "K".
std::string Decolorize(std::string_view message);

// A setting that takes part in the colour rule: "true", "false" or empty.
// Nothing in this program sets it.
extern std::string UserAskedForColors;

// The colour rule over its three inputs: the NIMBARA_COLOR value (nullopt when
// unset), UserAskedForColors and whether standard output is a terminal.
bool ColorsEnabledBy(std::optional<std::string_view> envColor, std::string_view userAsked,
                     bool terminalSupportsColors);

// The colour rule for this process.
bool ColorsEnabled();

// Whether standard output is a terminal; asked once and remembered.
bool TerminalSupportsColors();

// Whether the colour functions add colour sequences: the decision taken,
// or the one a test forced.
bool ColorsActive();

// Takes the colour decision. Main calls it first thing.
void InitColorSupport();

// Overrides the decision (nullopt: decide again on the next use). For tests.
void ForceColorsForTesting(std::optional<bool> enabled);

}  // namespace nbsdk::terminal
