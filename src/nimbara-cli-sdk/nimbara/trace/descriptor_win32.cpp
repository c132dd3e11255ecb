/*
 * Gives the trace its file access through the Windows C runtime. Opening and closing wrap errno in
 * an Error, while writeAll returns the bare number, with 0 for success. Text for a console leaves
 * writeAll early and skips the byte loop.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "nimbara-cli-sdk/common/console_text/console_text.h"
#include "nimbara-cli-sdk/common/wide_text/wide_text.h"
#include "nimbara-cli-sdk/nimbara/trace/descriptor.h"

namespace nbsdk::trace {
namespace {

Error errnoError(std::string_view op, std::string_view path, int err) {
  std::string text(op);
  if (!path.empty()) {
    text += ' ';
    text += path;
  }
  text += ": " + std::generic_category().message(err);
  ErrorKind kind = err == ENOENT   ? ErrorKind::NotExist
                   : err == EACCES ? ErrorKind::Permission
                                   : ErrorKind::Generic;
  return Error(std::move(text), kind);
}

}  // namespace

Result<int> openForAppend(const std::string& path) {
  // c_str() would end at the first NUL, so "a", NUL, "b" would open the file "a" instead.
  if (path.find('\0') != std::string::npos) {
    return Error("open " + path + ": " + std::generic_category().message(EINVAL));
  }
  // Binary mode: records keep their line feeds as written.
  int fd = _wopen(wide_text::Widen(path).c_str(),
                  _O_RDWR | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return errnoError("open", path, errno);
  return fd;
}

int writeAll(int fd, std::string_view bytes) {
  // Tracing to standard error on a console: characters, not code-page bytes.
  if (nbsdk::console_text::WriteToConsole(fd, bytes)) return 0;
  while (!bytes.empty()) {
    // _write returns its count as an int, so a chunk stays within INT_MAX; 3 GiB takes at least
    // two calls.
    unsigned chunk = bytes.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(bytes.size());
    int n = _write(fd, bytes.data(), chunk);
    // Returning an errno of 0 would read as success, so EIO stands in.
    if (n < 0) return errno != 0 ? errno : EIO;
    // Without this a write that takes nothing would repeat forever.
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

MaybeError closeDescriptor(int fd) {
  if (_close(fd) != 0) return errnoError("close", "", errno);
  return std::nullopt;
}

}  // namespace nbsdk::trace
