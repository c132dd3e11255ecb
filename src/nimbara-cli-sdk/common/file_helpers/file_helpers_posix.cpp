#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "nimbara-cli-sdk/common/file_lock/file_lock.h"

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

// Temporary files are named ".<base>.tmp-" and six letters or digits, the
// form mkostemp gives, whichever way they were made.
constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempSuffixLength = 6;

bool isTempSuffixChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string tempPrefix(const std::string& dir, const std::string& base) {
  return (dir == "/" ? "" : dir) + "/." + base + std::string(kTempInfix);
}

bool isTempOf(std::string_view name, const std::string& base) {
  const std::string prefix = "." + base + std::string(kTempInfix);
  if (name.size() != prefix.size() + kTempSuffixLength || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size())) {
    if (!isTempSuffixChar(c)) return false;
  }
  return true;
}

// A save killed before its rename leaves its temporary file, which holds
// the same secrets as the file itself. The caller holds the directory's
// lock, which every save takes, so no file removed here belongs to a save
// still in progress. Best effort: a save does not fail for a leftover.
void removeLeftovers(const std::string& dir, const std::string& base) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    if (!isTempOf(e->d_name, base)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

std::string randomTempSuffix() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mutex mu;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mu);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string out(kTempSuffixLength, 'x');
  for (char& c : out) c = kAlphabet[pick(engine)];
  return out;
}

// A file in `dir` that has no name, so that it vanishes with the process
// if the process dies before naming it; -1 where the system or the file
// system has no such files.
int openUnnamed(const std::string& dir) {
#ifdef O_TMPFILE
  return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#else
  (void)dir;
  return -1;
#endif
}

// Names an unnamed file in its directory for the moment before the rename.
// Empty when it cannot be named (no /proc, say).
std::string nameUnnamed(int fd, const std::string& prefix) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + randomTempSuffix();
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return name;
    }
    if (errno != EEXIST) break;
  }
  return "";
}

// The steps every temporary file goes through before its rename.
MaybeError fill(int fd, std::string_view data, mode_t mode, const struct stat* old,
                const std::string& path, const std::string& shown) {
  if (::fchmod(fd, mode) != 0) return osError("chmod", shown, errno);
  if (old != nullptr && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
    // Keep the owner when we may (a run as root over a user's file); when we
    // may not, the file becomes ours, as any rewrite by this user would.
    (void)::fchown(fd, old->st_uid, old->st_gid);
  }
  if (auto err = writeAll(fd, data, path)) return err;
  if (::fsync(fd) != 0) return osError("sync", path, errno);
  return std::nullopt;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  if (badName(path)) return osError("open", path, EINVAL);
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return osError("open", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return osError("read", path, errno);
  if (S_ISDIR(st.st_mode)) return osError("read", path, EISDIR);
  static_assert(sizeof(st.st_size) >= 8, "file sizes must be 64 bits");
  if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > kMaxReadSize) {
    return Error("read " + path + ": file is larger than " + std::to_string(kMaxReadSize) +
                 " bytes");
  }
  // Read straight into the result, not through a buffer on the stack: every
  // start reads the host's files, and a large buffer there would touch stack
  // pages the run never needs again. A regular file's size says how much
  // room it needs (one byte more finds its end in the same call); anything
  // else grows the room as it comes. The room never passes the limit by more
  // than the byte that shows the limit passed.
  std::string out(S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : 4096, '\0');
  size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(std::min(out.size() * 2, kMaxReadSize + 1));
    ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("read", path, errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    if (used > kMaxReadSize) {
      return Error("read " + path + ": file is larger than " + std::to_string(kMaxReadSize) +
                   " bytes");
    }
  }
  out.resize(used);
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
  const std::string prefix = tempPrefix(dir, base);
  const struct stat* kept = existed ? &old : nullptr;

  // Without the lock the save still goes ahead, only without the clean-up
  // that needs it.
  auto lock =
      file_lock::Wait([&] { return file_lock::TryLockDirectory(dir); }, std::chrono::seconds(10));
  if (lock && lock->Held()) removeLeftovers(dir, base);

  std::string tmp;
  Fd unnamed(openUnnamed(dir));
  if (unnamed.get() >= 0) {
    if (auto err = fill(unnamed.get(), data, mode, kept, path, prefix)) return err;
    tmp = nameUnnamed(unnamed.get(), prefix);
    if (!tmp.empty() && ::close(unnamed.release()) != 0) {
      const int err = errno;
      ::unlink(tmp.c_str());
      return osError("close", path, err);
    }
  }
  // Where no unnamed file could be made or named, a named one as before.
  if (tmp.empty()) {
    tmp = prefix + std::string(kTempSuffixLength, 'X');
    Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (fd.get() < 0) return osError("open", path, errno);
    if (auto err = fill(fd.get(), data, mode, kept, path, tmp)) {
      ::unlink(tmp.c_str());
      return err;
    }
    if (::close(fd.release()) != 0) {
      const int err = errno;
      ::unlink(tmp.c_str());
      return osError("close", path, err);
    }
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return osError("rename", path, err);
  }
  syncDirectory(dir);
  return std::nullopt;
}

MaybeError HideDirectory(const std::string&) {
  return std::nullopt;
}

}  // namespace nbsdk::file_helpers
