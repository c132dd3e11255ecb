#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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
  ErrorKind kind = err == ENOENT || err == ENOTDIR ? ErrorKind::NotExist
                   : err == EACCES || err == EPERM ? ErrorKind::Permission
                                                   : ErrorKind::Generic;
  return Error(std::move(text), kind);
}

}  // namespace

Result<int> openForAppend(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return Error("open " + path + ": " + std::generic_category().message(EINVAL));
  }
  // A trace holds the requests made for the user's account and the
  // service's replies: a new file is the user's alone.
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EINTR) return errnoError("open", path, errno);
  }
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // No progress and no reason given: the device took nothing.
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

MaybeError closeDescriptor(int fd) {
  // Retrying close after EINTR could close a descriptor reused meanwhile.
  if (::close(fd) != 0) return errnoError("close", "", errno);
  return std::nullopt;
}

}  // namespace nbsdk::trace
