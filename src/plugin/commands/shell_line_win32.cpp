/*
 * Builds the SET line from a path cleaned with a backslash, and gives the Windows answers for
 * system name, list separator, host command file and runnable files.
 */
#include <filesystem>

#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "plugin/commands/shell_line.h"

namespace kelvane::commands {

nbsdk::Result<std::string> KubeConfigLine(std::string_view path) {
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

std::string SystemPath(std::string_view path) {
  return CleanPath(path, '\\');
}

const char* HostCommandFile() {
  return "nb.exe";
}

bool Runnable(const std::string& path) {
  std::error_code ec;
  // Being a regular file is enough here; with ec passed, a failed lookup gives false instead of
  // throwing.
  return std::filesystem::is_regular_file(nbsdk::file_helpers::PathFromUTF8(path), ec);
}

}  // namespace kelvane::commands
