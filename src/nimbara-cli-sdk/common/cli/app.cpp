/*
 * Turns an argument vector into one command call: the first word picks a command, the rest is
 * parsed against that command's flags, and the command's action gets a Context holding the
 * positional arguments and the flag values. Values stay text from parsing onward, and the Context
 * accessors convert them when asked. Help requests and usage errors end the run before any action
 * is called. The same parser also answers single-flag questions about a line that may not parse,
 * by reading on past errors.
 */
#include "nimbara-cli-sdk/common/cli/app.h"

#include <limits>

#include "nimbara-cli-sdk/common/cli/help_template.h"
#include "nimbara-cli-sdk/common/cli/tabwriter.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

namespace nbsdk::cli {
namespace {

bool IsHelpFlag(std::string_view name) {
  return name == "help" || name == "h";
}

// Only these twelve spellings count; mixed forms such as "tRUE" or "yes" give nullopt, which the
// parser reports as an error rather than taking for false.
std::optional<bool> ParseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False")
    return false;
  return std::nullopt;
}

struct Parsed {
  std::vector<std::string> args;
  std::map<std::string, std::string, std::less<>> values;
  bool help = false;
  std::string error;  // empty when the line parsed
};

// Parses the arguments after the command name against its flags. It stops at
// the first error, or with `readOn` keeps that error and goes on past the
// argument it refused.
Parsed ParseCommandLine(const Command& command, const std::vector<std::string>& in,
                        bool readOn = false) {
  Parsed p;
  // The first error is the one reported; returns whether parsing stops.
  const auto refuse = [&p, readOn](std::string error) {
    if (p.error.empty()) p.error = std::move(error);
    return !readOn;
  };
  for (size_t i = 0; i < in.size(); ++i) {
    const std::string& arg = in[i];
    // Everything after "--" becomes positional unexamined, so "-- -x" passes "-x" as an argument.
    if (arg == "--") {
      p.args.insert(p.args.end(), in.begin() + static_cast<long>(i) + 1, in.end());
      break;
    }
    // Positional arguments do not end the flags: in "a --f b" the flag is still recognised.
    if (arg.size() < 2 || arg[0] != '-') {
      p.args.push_back(arg);  // includes "" and a lone "-"
      continue;
    }
    std::string_view body(arg);
    // One dash and two mean the same. A third dash, or a missing name as in "--=v", is refused
    // below.
    body.remove_prefix(body[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      if (refuse("bad flag syntax: " + arg)) return p;
      continue;
    }
    std::string name(body);
    std::optional<std::string> value;
    // Splits at the first '=' only: "--env=a=b" gives name "env" and value "a=b". "--env=" gives
    // an empty value, which differs from none and so does not consume the next argument.
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = std::string(body.substr(0, eq));
      value = std::string(body.substr(eq + 1));
    }
    const Flag* flag = command.FindFlag(name);
    // The command's flags are looked up first, so a command that defines its own "h" or "help"
    // gets it as an ordinary flag.
    if (!flag && IsHelpFlag(name)) {
      bool on = true;
      if (value) {
        auto b = ParseBool(*value);
        if (!b) {
          if (refuse(
                  strfmt::Sprintf("invalid boolean value %q for -%s: parse error", *value, name)))
            return p;
          continue;
        }
        on = *b;
      }
      // Help stays on once asked for; a later "--help=false" does not cancel it.
      p.help = p.help || on;
      continue;
    }
    if (!flag) {
      if (refuse(strfmt::Sprintf("flag provided but not defined: -%s", name))) return p;
      continue;
    }
    // A boolean flag never takes the next argument: in "--force false" the flag is on and "false"
    // is positional. The value is stored as exactly "true" or "false" because Context::Bool and
    // FlagOn compare with "true".
    if (flag->IsBool()) {
      if (value && !ParseBool(*value)) {
        if (refuse(strfmt::Sprintf("invalid boolean value %q for -%s: parse error", *value, name)))
          return p;
        continue;
      }
      p.values[name] = value ? (*ParseBool(*value) ? "true" : "false") : "true";
      continue;
    }
    if (!value) {
      // Returns even when reading on, since this was the last argument and nothing is left to
      // parse.
      if (i + 1 >= in.size()) {
        refuse(strfmt::Sprintf("flag needs an argument: -%s", name));
        return p;
      }
      // The next argument is taken whatever it looks like, even "--" or another flag.
      value = in[++i];
    }
    p.values[name] = *value;
  }
  return p;
}

}  // namespace

std::optional<int64_t> ParseIntWithBasePrefix(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  bool prefixed = false;
  // A lone "0" stays decimal. Otherwise a leading zero selects the base: "0x1F" is 31, "0b101" is
  // 5, and both "0o17" and "017" are 15, while "08" fails on its digit.
  if (s.size() > 1 && s[0] == '0') {
    prefixed = true;
    switch (s[1]) {
      case 'x':
      case 'X':
        base = 16;
        s.remove_prefix(2);
        break;
      case 'o':
      case 'O':
        base = 8;
        s.remove_prefix(2);
        break;
      case 'b':
      case 'B':
        base = 2;
        s.remove_prefix(2);
        break;
      default:
        base = 8;
        s.remove_prefix(1);
        break;
    }
  }
  // Underscores may separate digits (or follow the prefix), but only when
  // there is a base prefix.
  uint64_t value = 0;
  bool any_digit = false, after_underscore = false;
  for (char ch : s) {
    if (ch == '_') {
      // "0x_ff" and "0_7" pass; "1_000", "0x1__0" and a trailing underscore do not.
      if (!prefixed || after_underscore) return std::nullopt;
      after_underscore = true;
      continue;
    }
    int d = ch >= '0' && ch <= '9'   ? ch - '0'
            : ch >= 'a' && ch <= 'z' ? ch - 'a' + 10
            : ch >= 'A' && ch <= 'Z' ? ch - 'A' + 10
                                     : 99;
    if (d >= base) return std::nullopt;
    const auto b = static_cast<uint64_t>(base);
    // Tested before multiplying, because unsigned arithmetic would wrap silently and let a huge
    // number pass as a small one.
    if (value > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / b)
      return std::nullopt;
    value = value * b + static_cast<uint64_t>(d);
    any_digit = true;
    after_underscore = false;
  }
  if (!any_digit || after_underscore) return std::nullopt;
  // Negative numbers reach one further than positive ones: 2^63 is accepted only after a minus
  // sign.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (neg ? 1 : 0);
  if (value > limit) return std::nullopt;
  if (!neg) return static_cast<int64_t>(value);
  // The magnitude 2^63 has no positive int64_t to negate, so the minimum is returned directly.
  return value == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
}

std::string Context::String(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second;
}

bool Context::Bool(std::string_view name) const {
  const Flag* f = command_.FindFlag(name);
  // The type check keeps a text flag whose value happens to be "true" from counting as on.
  return f && f->IsBool() && String(name) == "true";
}

int64_t Context::Int(std::string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return 0;
  // Zero stands for an absent flag and for unreadable text alike; a caller that must tell them
  // apart has to parse String() itself.
  return ParseIntWithBasePrefix(it->second).value_or(0);
}

const Command* App::Find(std::string_view name) const {
  for (const auto& c : Commands)
    if (c.Name == name || (!c.ShortName.empty() && c.ShortName == name)) return &c;
  return nullptr;
}

bool App::FlagOn(const std::vector<std::string>& args, std::string_view name) const {
  if (args.empty()) return false;
  const Command* command = Find(args.front());
  const Flag* flag = command ? command->FindFlag(name) : nullptr;
  if (!flag || !flag->IsBool()) return false;
  // `args` starts with the command name, unlike Run's argv. The parse error is ignored: with a
  // boolean flag "json", "ls --bogus --json" still reports it as on.
  const Parsed p = ParseCommandLine(*command, {args.begin() + 1, args.end()}, true);
  const auto it = p.values.find(name);
  return it != p.values.end() && it->second == "true";
}

void App::ShowCommandHelp(const Command& command) const {
  auto help = RenderCommandHelp(CommandHelpTemplate, command);
  *Out << (help.Ok() ? *help : help.Err().Message() + "\n");
  Out->flush();
}

void App::ShowAppHelp() const {
  TemplateValue::List commands;
  for (const auto& c : Commands) {
    std::string names = c.Name;
    if (!c.ShortName.empty()) names += ", " + c.ShortName;
    commands.push_back(TemplateValue::MakeObject({{"Name", names}, {"Usage", c.Description}}));
  }
  auto data =
      TemplateValue::MakeObject({{"Name", Name},
                                 {"Usage", Usage},
                                 {"Commands", TemplateValue::MakeList(std::move(commands))}});
  auto text = ExecuteTemplate(AppHelpTemplate, data);
  *Out << (text.Ok() ? AlignTabs(*text) : text.Err().Message() + "\n");
  Out->flush();
}

std::optional<int> App::RunHelpCommand(const std::vector<std::string>& args) const {
  for (const auto& a : args) {
    // Only the first argument that is not a flag is looked up as the topic; later ones are
    // ignored.
    if (a.size() > 1 && a[0] == '-') continue;  // "help --x" still means help
    if (const Command* c = Find(a)) {
      ShowCommandHelp(*c);
      return std::nullopt;
    }
    *Err << strfmt::Sprintf("No help topic for '%v'", a) << "\n";
    Err->flush();
    return 3;
  }
  ShowAppHelp();
  return std::nullopt;
}

// Returns 1 for a usage error, 3 for an unknown command or help topic, and nullopt once help was
// shown or the command was dispatched.
std::optional<int> App::Run(const std::vector<std::string>& argv) {
  std::vector<std::string> rest(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
  if (rest.empty()) {
    ShowAppHelp();
    return std::nullopt;
  }
  const std::string& name = rest.front();
  std::vector<std::string> tail(rest.begin() + 1, rest.end());

  if (name.size() > 1 && name[0] == '-' && name != "--") {
    // Options of the application itself: only help exists.
    std::string_view flag(name);
    flag.remove_prefix(flag[1] == '-' ? 2 : 1);
    if (IsHelpFlag(flag)) {
      ShowAppHelp();
      return std::nullopt;
    }
    *Out << "Incorrect Usage: "
         << strfmt::Sprintf("flag provided but not defined: -%s", std::string(flag)) << "\n\n";
    ShowAppHelp();
    return 1;
  }
  if (name == "help" || name == "h") {
    // A command registered under this name takes precedence over the built-in help.
    if (!Find(name)) return RunHelpCommand(tail);
  }
  const Command* command = Find(name);
  if (!command) {
    *Err << strfmt::Sprintf("No help topic for '%v'", name) << "\n";
    Err->flush();
    return 3;
  }
  Parsed p = ParseCommandLine(*command, tail);
  // Errors are checked before help, so "--bogus --help" reports the bad flag.
  if (!p.error.empty()) {
    if (UsageError) {
      UsageError(*command, p.error);
    } else {
      *Out << "Incorrect Usage: " << p.error << "\n\n";
      ShowCommandHelp(*command);
    }
    return 1;
  }
  if (p.help) {
    ShowCommandHelp(*command);
    return std::nullopt;
  }
  Context ctx(*this, *command);
  ctx.args_ = std::move(p.args);
  ctx.values_ = std::move(p.values);
  if (command->Action) command->Action(ctx);
  return std::nullopt;
}

}  // namespace nbsdk::cli
