#include <cstdlib>

#include "nimbara-cli-sdk/common/envvars/envvars.h"

namespace nbsdk::envvars {

std::optional<std::string> Lookup(const std::string& name) {
  char* v = nullptr;
  size_t len = 0;
  if (_dupenv_s(&v, &len, name.c_str()) != 0 || v == nullptr) return std::nullopt;
  std::string value(v);
  std::free(v);
  return value;
}

bool Set(const std::string& name, const std::string& value) {
  return _putenv_s(name.c_str(), value.c_str()) == 0;
}

}  // namespace nbsdk::envvars
