/*
 * Builds the export line from a path cleaned with '/', and answers for POSIX systems what the host
 * command is called, how lists are split and which files can run.
 */
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>

#include "nimbara-cli-sdk/common/ascii/ascii.h"
#include "plugin/commands/shell_line.h"

namespace kelvane::commands {

nbsdk::Result<std::string> KubeConfigLine(std::string_view path) {
  const std::string cleaned = CleanPath(path, '/');
  if (std::optional<std::string> line = PosixExportLine(cleaned)) return std::move(*line);
  return UnrepresentablePath(cleaned);
}

const char* OperatingSystemName() {
  // Static, so uname runs once and the returned pointer outlives the call.
  static const std::string name = [] {
    utsname u{};
    if (uname(&u) != 0) return std::string("unknown");
    return nbsdk::ascii::Lower(u.sysname);
  }();
  return name.c_str();
}

char KubeConfigListSeparator() {
  return ':';
}

std::string SystemPath(std::string_view path) {
  return CleanPath(path, '/');
}

const char* HostCommandFile() {
  return "nb";
}

bool Runnable(const std::string& path) {
  struct stat st {};
  // Directories can pass X_OK too, hence the regular-file test.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace kelvane::commands
