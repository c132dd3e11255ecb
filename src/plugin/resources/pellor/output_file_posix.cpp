/*
 * Creates output files, writes to them, makes directories and removes trees through POSIX calls.
 * Create hands out an OutputFile that owns its descriptor; Write may then be called repeatedly
 * until Close, which reports a failing close where the destructor ignores it. Errors name the
 * operation and the path, while RemoveTree drops its own.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "plugin/resources/pellor/output_file.h"

namespace kelvane::resources::pellor {
namespace {

nbsdk::Error osError(std::string_view op, const std::string& path, int err) {
  return nbsdk::Error(std::string(op) + " " + path + ": " + std::system_category().message(err));
}

}  // namespace

nbsdk::Result<std::unique_ptr<OutputFile>> OutputFile::Create(const std::string& path,
                                                              unsigned mode) {
  // c_str() ends at the first NUL, so "a\0b" would open "a"; such a path is refused instead.
  if (path.find('\0') != std::string::npos) return osError("open", path, EINVAL);
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(mode & 0777));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return osError("open", path, errno);
  // O_NOFOLLOW guards the last component only against links; a device or a
  // pipe at the name is refused as well.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nbsdk::Error("open " + path + ": not a regular file");
  }
  return std::unique_ptr<OutputFile>(new OutputFile(fd, path));
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

nbsdk::MaybeError OutputFile::Write(std::string_view data) {
  if (fd_ < 0) return osError("write", path_, EBADF);
  // One call may take only part of the data: if 4 of 10 bytes go out, the next round offers the
  // remaining 6.
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("write", path_, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

nbsdk::MaybeError OutputFile::Close() {
  if (fd_ < 0) return std::nullopt;
  const int fd = fd_;
  // Cleared before closing, so neither the destructor nor a second Close can close a number that
  // the system may have reused.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return osError("close", path_, errno);
  return std::nullopt;
}

nbsdk::MaybeError MakeDirectory(const std::string& path, unsigned mode) {
  if (path.find('\0') != std::string::npos) return osError("mkdir", path, EINVAL);
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode & 0777)) == 0) return std::nullopt;
  const int err = errno;
  struct stat st;
  // An existing directory counts as success. lstat does not follow a link, so a link to a
  // directory ends in ENOTDIR.
  if (err == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
  return osError("mkdir", path, err == EEXIST ? ENOTDIR : err);
}

void RemoveTree(const std::string& path) {
  // A POSIX name holds no separator, so the library's joins stay below the
  // path, and it removes links without following them.
  std::error_code ec;
  std::filesystem::remove_all(nbsdk::file_helpers::PathFromUTF8(path), ec);
}

std::optional<std::string> FolderNameFault(const std::string&, const std::string&) {
  return std::nullopt;
}

}  // namespace kelvane::resources::pellor
