#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <system_error>

#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"

namespace nbsdk::file_helpers {
namespace {

ErrorKind kindOf(int err) {
  switch (err) {
    case ENOENT:
      return ErrorKind::NotExist;
    case EACCES:
    case EPERM:
      return ErrorKind::Permission;
    default:
      return ErrorKind::Generic;
  }
}

Error osError(std::string_view op, const std::string& path, int err) {
  return Error(std::string(op) + " " + path + ": " + std::system_category().message(err),
               kindOf(err));
}

bool badName(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

// Closes on every path out, keeping the first error for the caller.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

MaybeError writeAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("write", name, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A configuration file that is a symbolic link (a dotfiles checkout, say)
// stays one: the new content goes next to the file it points to.
std::string resolveLink(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename itself has already happened
  ::close(fd);
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  if (badName(path)) return osError("open", path, EINVAL);
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return osError("open", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return osError("read", path, errno);
  if (S_ISDIR(st.st_mode)) return osError("read", path, EISDIR);
  if (S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) > kMaxReadSize) {
    return Error("read " + path + ": file is larger than " + std::to_string(kMaxReadSize) +
                 " bytes");
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("read", path, errno);
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > kMaxReadSize) {
      return Error("read " + path + ": file is larger than " + std::to_string(kMaxReadSize) +
                   " bytes");
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

MaybeError MkdirAll(const std::string& path, unsigned mode) {
  if (badName(path)) return osError("mkdir", path, EINVAL);
  if (path.empty()) return osError("mkdir", path, ENOENT);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return osError("mkdir", path, ENOTDIR);
  }
  // Parents first, then this one; each step tolerates a directory that a
  // concurrent run made in between.
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    std::string prefix = path.substr(0, pos);
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (prefix.empty() || prefix == "/") continue;
    if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) == 0) continue;
    int err = errno;
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return osError("mkdir", prefix, err == EEXIST ? ENOTDIR : err);
  }
  return std::nullopt;
}

MaybeError WriteFileAtomic(const std::string& path, std::string_view data, unsigned new_file_mode) {
  if (badName(path)) return osError("open", path, EINVAL);
  const std::string target = resolveLink(path);

  mode_t mode = static_cast<mode_t>(new_file_mode);
  bool existed = false;
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) return osError("open", path, EISDIR);
    // Replacing the file needs only a writable directory; a file the user
    // made read-only stays protected as it would be from an in-place write.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      return osError("open", path, errno);
    }
    existed = true;
    mode = old.st_mode & 07777;
  } else if (errno != ENOENT) {
    return osError("stat", path, errno);
  }

  const std::string dir = parentOf(target);
  const auto slash = target.find_last_of('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string tmp = (dir == "/" ? "" : dir) + "/." + base + ".tmp-XXXXXX";
  Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
  if (fd.get() < 0) return osError("open", path, errno);

  auto fail = [&](Error e) -> MaybeError {
    ::unlink(tmp.c_str());
    return e;
  };
  if (::fchmod(fd.get(), mode) != 0) return fail(osError("chmod", tmp, errno));
  if (existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    // Keep the owner when we may (a run as root over a user's file); when we
    // may not, the file becomes ours, as any rewrite by this user would.
    (void)::fchown(fd.get(), old.st_uid, old.st_gid);
  }
  if (auto err = writeAll(fd.get(), data, path)) return fail(*err);
  if (::fsync(fd.get()) != 0) return fail(osError("sync", path, errno));
  if (::close(fd.release()) != 0) return fail(osError("close", path, errno));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(osError("rename", path, errno));
  syncDirectory(dir);
  return std::nullopt;
}

MaybeError HideDirectory(const std::string&) {
  return std::nullopt;
}

}  // namespace nbsdk::file_helpers
