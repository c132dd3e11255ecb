#pragma once

// The records of the command-line parser: a command with its flags, as the
// application knows it. The catalogue fills them; the parser dispatches them.

#include <functional>
#include <string>
#include <vector>

namespace nbsdk::cli {

class Context;

struct Flag {
  enum class Kind { Bool, String };

  Kind kind = Kind::String;
  std::string Name;
  std::string Usage;

  bool IsBool() const { return kind == Kind::Bool; }
  // The flag as its help line shows it: dashed name ("-f" for one letter,
  // "--name" otherwise), " value" for a string flag, a tab and the usage.
  std::string String() const;
  // The dashed name alone.
  std::string DashedName() const;
};

struct Command {
  std::string Name;
  std::string ShortName;
  std::string Usage;
  std::string Description;
  std::string Category;
  std::vector<Flag> Flags;
  std::function<void(Context&)> Action;

  const Flag* FindFlag(std::string_view name) const;
};

}  // namespace nbsdk::cli
