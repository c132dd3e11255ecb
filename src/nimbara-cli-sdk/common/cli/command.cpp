#include "nimbara-cli-sdk/common/cli/command.h"

namespace nbsdk::cli {

std::string Flag::DashedName() const {
  // One-letter names take one dash, longer ones two; this counts bytes, which
  // is what every flag name here is made of.
  return (Name.size() == 1 ? "-" : "--") + Name;
}

std::string Flag::String() const {
  std::string s = DashedName();
  if (!IsBool()) s += " value";
  s += '\t';
  s += Usage;
  return s;
}

const Flag* Command::FindFlag(std::string_view name) const {
  for (const auto& f : Flags)
    if (f.Name == name) return &f;
  return nullptr;
}

}  // namespace nbsdk::cli
