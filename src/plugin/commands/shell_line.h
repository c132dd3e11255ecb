#pragma once

// The line that points the Kubernetes command-line tool at a downloaded
// configuration, in the syntax of the shell the user runs us from.

#include <optional>
#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace kelvane::commands {

// The path cleaned lexically: repeated separators and "." elements dropped,
// ".." folded into its parent where there is one. `separator` is the
// system's; on Windows every "/" becomes "\" first.
std::string CleanPath(std::string_view path, char separator);

// "export KUBECONFIG=<path>", the path single-quoted when a POSIX shell
// would split, expand or glob any of its characters. Nothing for a path
// holding a control character: the line must stay one line, and nothing on
// it may act on the terminal.
std::optional<std::string> PosixExportLine(std::string_view cleanedPath);

// "SET KUBECONFIG=<path>", as cmd.exe takes it literally: a path holding
// one of cmd's operators (& | < > ^) or a % is quoted, "SET
// "KUBECONFIG=<path>"". Nothing for a path holding a double quote, a
// control character or more than one %, which cmd would read as a
// variable's name: no form of the line carries those.
std::optional<std::string> WindowsSetLine(std::string_view cleanedPath);

// The line for this system, given the uncleaned path, or the error that
// says why the path cannot be given on one line; and the system's name as
// the trace reports it ("windows", "linux", ...).
nbsdk::Result<std::string> KubeConfigLine(std::string_view path);
nbsdk::Error UnrepresentablePath(std::string_view path);
const char* OperatingSystemName();

// `path` cleaned with this system's separator, as the line names it.
std::string SystemPath(std::string_view path);

// The host CLI's file as kubectl looks for it on PATH ("nb", "nb.exe").
const char* HostCommandFile();

// Whether `path` is a file this system would run (on POSIX, one with the
// execute permission for this user).
bool Runnable(const std::string& path);

// What separates the files KUBECONFIG lists: ':' on POSIX, ';' on Windows,
// where ':' follows every drive letter.
char KubeConfigListSeparator();

}  // namespace kelvane::commands
