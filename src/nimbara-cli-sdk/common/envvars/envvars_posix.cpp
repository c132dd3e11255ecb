/*
 * Reads and sets environment variables through the C library.
 */
#include <cstdlib>

#include "nimbara-cli-sdk/common/envvars/envvars.h"

namespace nbsdk::envvars {

std::optional<std::string> Lookup(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  // Copied, because a later setenv may invalidate the pointer.
  return std::string(v);
}

bool Set(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

}  // namespace nbsdk::envvars
