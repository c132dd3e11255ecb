#include <windows.h>

#include <string>
#include <vector>

#include "nimbara-cli-sdk/common/envvars/envvars.h"
#include "nimbara-cli-sdk/common/wide_text/wide_text.h"

// The environment is read and written through the wide API: the C
// runtime's narrow copy is in the ANSI code page, which cannot hold every
// user's name (a home directory under C:\Users\田中, say).

namespace nbsdk::envvars {
std::optional<std::string> Lookup(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  const std::wstring key = wide_text::Widen(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n =
        GetEnvironmentVariableW(key.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      // Zero is both "unset" and "set to the empty text".
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buffer.size()) return wide_text::Narrow(std::wstring_view(buffer.data(), n));
    buffer.resize(n);  // n counts the terminating zero when the buffer was short
  }
}

bool Set(const std::string& name, const std::string& value) {
  if (name.empty() || name.find_first_of(std::string("=\0", 2)) != std::string::npos ||
      value.find('\0') != std::string::npos) {
    return false;
  }
  return SetEnvironmentVariableW(wide_text::Widen(name).c_str(), wide_text::Widen(value).c_str()) !=
         0;
}

}  // namespace nbsdk::envvars
