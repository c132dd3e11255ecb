#pragma once

// The line that points the Kubernetes command-line tool at a downloaded
// configuration, in the syntax of the shell the user runs us from.

#include <string>
#include <string_view>

namespace kelvane::commands {

// The path cleaned lexically: repeated separators and "." elements dropped,
// ".." folded into its parent where there is one. `separator` is the
// system's; on Windows every "/" becomes "\" first.
std::string CleanPath(std::string_view path, char separator);

// "export KUBECONFIG=<path>", the path single-quoted when a POSIX shell
// would split, expand or glob any of its characters.
std::string PosixExportLine(std::string_view cleanedPath);

// "SET KUBECONFIG=<path>", as cmd.exe takes it.
std::string WindowsSetLine(std::string_view cleanedPath);

// The line for this system, given the uncleaned path, and the system's name
// as the trace reports it ("windows", "linux", ...).
std::string KubeConfigLine(std::string_view path);
const char* OperatingSystemName();

// What separates the files KUBECONFIG lists: ':' on POSIX, ';' on Windows,
// where ':' follows every drive letter.
char KubeConfigListSeparator();

}  // namespace kelvane::commands
