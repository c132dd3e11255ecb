#pragma once

#include <optional>
#include <string>

namespace nbsdk::envvars {

// The variable's value, or nothing when it is not set.
std::optional<std::string> Lookup(const std::string& name);
// The value, empty when unset.
std::string Get(const std::string& name);
// Sets the variable for this process and the programs it starts. False when
// the system refused (for example a name holding "=").
bool Set(const std::string& name, const std::string& value);

}  // namespace nbsdk::envvars
