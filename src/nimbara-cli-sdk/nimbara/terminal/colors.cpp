/*
 * Decides whether output is coloured and builds or strips the escape sequences. The colour
 * functions pass a fixed code through ColorizeBold to colorize, which asks colorsOn; the first
 * such question settles the shared decision if InitColorSupport has not run yet. Decolorize works
 * on the text alone and ignores that decision.
 */
#include "nimbara-cli-sdk/nimbara/terminal/colors.h"


#include "nimbara-cli-sdk/common/envvars/envvars.h"
#include "nimbara-cli-sdk/nimbara/terminal/console.h"

namespace nbsdk::terminal {
namespace {

constexpr char kEscape = '\x1b';

enum class Decision { Undecided, On, Off };
Decision decision = Decision::Undecided;

bool colorsOn() {
  if (decision == Decision::Undecided) InitColorSupport();
  return decision == Decision::On;
}

// The sequences put before and after a coloured text; both empty when
// colours are off.
ColorFrame frame(Color color, int bold) {
  if (!colorsOn()) return {};
  ColorFrame f;
  f.open += kEscape;
  f.open += '[';
  f.open += std::to_string(bold);
  f.open += ';';
  f.open += std::to_string(color);
  f.open += 'm';
  f.close += kEscape;
  f.close += "[0m";
  return f;
}

// Code 32 with bold 1 turns "ok" into ESC "[1;32m", "ok", ESC "[0m".
std::string colorize(std::string_view message, Color color, int bold) {
  if (!colorsOn()) return std::string(message);
  const ColorFrame f = frame(color, bold);
  std::string out;
  out.reserve(f.open.size() + message.size() + f.close.size());
  out += f.open;
  out += message;
  out += f.close;
  return out;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Length of the colour sequence starting at s[i] (an escape byte), or 0. Each
// optional part of the sequence can only be skipped when the next byte could
// not start it, so a single forward pass finds exactly what a backtracking
// matcher would.
size_t sequenceLength(std::string_view s, size_t i) {
  size_t j = i + 1;
  if (j >= s.size() || s[j] != '[') return 0;
  ++j;
  auto digits = [&] {
    size_t n = 0;
    while (n < 2 && j < s.size() && isDigit(s[j])) {
      ++j;
      ++n;
    }
    return n;
  };
  // ESC "[1;32m" gives a length of 7. ESC "[123m" gives 0, because at most two digits are taken
  // and the 3 is no valid ending.
  if (digits() > 0 && j < s.size() && s[j] == ';') {
    ++j;
    if (digits() == 0) return 0;
  }
  if (j < s.size() && (s[j] == 'm' || s[j] == '|' || s[j] == 'K')) return j + 1 - i;
  return 0;
}

}  // namespace

std::string UserAskedForColors;

std::string ColorizeBold(std::string_view message, Color color) {
  return colorize(message, color, 1);
}

std::string HeaderColor(std::string_view message) {
  return ColorizeBold(message, 38);
}
std::string CommandColor(std::string_view message) {
  return ColorizeBold(message, 33);
}
std::string FailureColor(std::string_view message) {
  return ColorizeBold(message, 31);
}
std::string SuccessColor(std::string_view message) {
  return ColorizeBold(message, 32);
}
std::string EntityNameColor(std::string_view message) {
  return ColorizeBold(message, 36);
}
std::string PromptColor(std::string_view message) {
  return ColorizeBold(message, 36);
}
std::string TableContentHeaderColor(std::string_view message) {
  return ColorizeBold(message, 36);
}
// Uses the same code and weight as TableContentHeaderColor; change both together so headers look
// alike either way.
ColorFrame TableContentHeaderFrame() {
  return frame(36, 1);
}
std::string WarningColor(std::string_view message) {
  return ColorizeBold(message, 35);
}

std::string Decolorize(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  size_t i = 0;
  while (i < message.size()) {
    size_t esc = message.find(kEscape, i);
    if (esc == std::string_view::npos) {
      out.append(message.substr(i));
      break;
    }
    out.append(message.substr(i, esc - i));
    size_t n = sequenceLength(message, esc);
    // An escape byte that starts no known sequence is kept, and the scan goes on right behind it,
    // so the text after it is not lost.
    if (n == 0) {
      out.push_back(kEscape);
      i = esc + 1;
    } else {
      i = esc + n;
    }
  }
  return out;
}

// The environment outranks userAsked in both directions: "true" beats a userAsked of "false", and
// "false" beats "true". The match is exact, so "TRUE" or "1" counts as unset. With neither input
// set, the terminal decides.
bool ColorsEnabledBy(std::optional<std::string_view> envColor, std::string_view userAsked,
                     bool terminalSupportsColors) {
  bool envTrue = envColor && *envColor == "true";
  bool envFalse = envColor && *envColor == "false";
  bool userDisabled = envFalse || (userAsked == "false" && !envTrue);
  bool userEnabled = userAsked == "true" || envTrue;
  return !userDisabled && (userEnabled || terminalSupportsColors);
}

bool ColorsEnabled() {
  const std::optional<std::string> env = envvars::Lookup("NIMBARA_COLOR");
  std::optional<std::string_view> envColor;
  // The view points into env, which therefore has to live until the rule has been applied.
  if (env) envColor = *env;
  return ColorsEnabledBy(envColor, UserAskedForColors, TerminalSupportsColors());
}

bool TerminalSupportsColors() {
  static const bool supported = isTerminal(1);
  return supported;
}

bool ColorsActive() {
  return colorsOn();
}

// Takes the decision afresh on each call, replacing an earlier or forced one.
void InitColorSupport() {
  decision = ColorsEnabled() ? Decision::On : Decision::Off;
}

// Undecided makes the next colorsOn call run InitColorSupport again.
void ForceColorsForTesting(std::optional<bool> enabled) {
  decision = !enabled ? Decision::Undecided : *enabled ? Decision::On : Decision::Off;
}

}  // namespace nbsdk::terminal
