#include "plugin/commands/shell_line.h"

namespace kelvane::commands {

std::string KubeConfigLine(std::string_view path) {
  return WindowsSetLine(CleanPath(path, '\\'));
}

const char* OperatingSystemName() {
  return "windows";
}

char KubeConfigListSeparator() {
  return ';';
}

}  // namespace kelvane::commands
