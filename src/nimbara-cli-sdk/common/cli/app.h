#pragma once

// A command-line application for named commands with boolean and text flags.
//
//   program command [flags and arguments in any order] [-- arguments...]
//
// Flags take one or two dashes; a text flag takes its value after "=" or as
// the next argument; a repeated flag keeps its last value. "help"/"h" is
// understood after every command and as a command of its own.
//
// A line the parser refuses (a flag the command does not define, a flag
// without its value, ...) runs nothing and ends with exit code 1: a script
// must not take a command that did nothing for one that succeeded.

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "nimbara-cli-sdk/common/cli/command.h"

namespace nbsdk::cli {

class App;

// What a command's action sees of its command line.
class Context {
 public:
  Context(const App& app, const Command& command) : app_(app), command_(command) {}

  const Command& command() const { return command_; }
  const App& app() const { return app_; }
  const std::vector<std::string>& Args() const { return args_; }

  // A flag's text; empty when not given or not defined for the command.
  std::string String(std::string_view name) const;
  // A boolean flag; false when not given or not defined.
  bool Bool(std::string_view name) const;
  // A flag's text read as a signed integer whose prefix gives the base ("0x"
  // hexadecimal, "0o" or a leading "0" octal, "0b" binary, else decimal); 0
  // when not given, not defined or unreadable.
  int64_t Int(std::string_view name) const;
  bool IsSet(std::string_view name) const { return values_.contains(std::string(name)); }

 private:
  friend class App;
  const App& app_;
  const Command& command_;
  std::vector<std::string> args_;
  std::map<std::string, std::string, std::less<>> values_;
};

class App {
 public:
  std::string Name;
  std::string Usage;
  std::vector<Command> Commands;
  // Template of one command's help (see help_template.h).
  std::string CommandHelpTemplate;
  // Template of the general help. Fields: Name, Usage, and Commands, each
  // with Name (including aliases) and Usage (the description).
  std::string AppHelpTemplate;
  std::ostream* Out = nullptr;
  std::ostream* Err = nullptr;
  // Reports a command line the parser refused for `command`, with the
  // parser's error text, in place of "Incorrect Usage: ", the error, an
  // empty line and the command's help on Out; for output that has a form of
  // its own. It may end the run; when it returns, Run returns 1.
  std::function<void(const Command& command, std::string_view error)> UsageError;

  // Runs one command line, argv[0] being the program name. Returns an exit
  // code when the process must end with one: 1 for a line the parser
  // refused, 3 for an unknown command.
  std::optional<int> Run(const std::vector<std::string>& argv);

  const Command* Find(std::string_view name) const;
  // Whether the command line `args` (the command's name first, as Run takes
  // it after the program name) turns on the command's boolean flag `name`:
  // false for an unknown command or a flag the command does not have. A
  // line the parser refuses is read on past what it refuses, an undefined
  // flag taking no value, so that a flag that chooses how the run reports
  // (such as --json) holds for the report of that refusal too.
  bool FlagOn(const std::vector<std::string>& args, std::string_view name) const;
  void ShowCommandHelp(const Command& command) const;
  void ShowAppHelp() const;

 private:
  std::optional<int> RunHelpCommand(const std::vector<std::string>& args) const;
};

// Reads an integer the way Context::Int does; nullopt when it does not read.
std::optional<int64_t> ParseIntWithBasePrefix(std::string_view text);

}  // namespace nbsdk::cli
