// <shellapi.h> needs the types <windows.h> declares.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "nimbara-cli-sdk/common/wide_text/wide_text.h"
#include "nimbara-cli-sdk/plugin/arguments.h"

namespace nbsdk::plugin {
std::vector<std::string> CommandLineArguments(int argc, const char* const* argv) {
  int count = 0;
  // The pointers and the strings they lead to share one block, so a single LocalFree releases them
  // all.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // The narrow arguments serve only as a fallback when the wide line cannot be split.
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(wide_text::Narrow(wide[i]));
  // Must follow the last Narrow call, which still reads from the block.
  LocalFree(wide);
  return args;
}

}  // namespace nbsdk::plugin
