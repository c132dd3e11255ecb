/*
 * Gives the Windows answers for the KUBECONFIG line: the SET command, the system's name and the
 * list separator.
 */
#include "plugin/commands/shell_line.h"

namespace kelvane::commands {

nbsdk::Result<std::string> KubeConfigLine(std::string_view path) {
  // "C:/a/../b" becomes "C:\b" here, before any quoting.
  const std::string cleaned = CleanPath(path, '\\');
  if (std::optional<std::string> line = WindowsSetLine(cleaned)) return std::move(*line);
  return UnrepresentablePath(cleaned);
}

const char* OperatingSystemName() {
  return "windows";
}

char KubeConfigListSeparator() {
  return ';';
}

}  // namespace kelvane::commands
