#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "nimbara-cli-sdk/common/file_lock/file_lock.h"

namespace nbsdk::file_lock {
namespace {

// flock rather than fcntl locks: fcntl locks belong to the process, so
// closing any other descriptor of the same file would drop them, and two
// holds in one process would not exclude each other.
class flockHolder : public Lock::Holder {
 public:
  explicit flockHolder(int fd) : fd_(fd) {}
  ~flockHolder() override {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }

 private:
  int fd_;
};

Error lockError(const std::string& path, int err) {
  return Error("lock " + path + ": " + std::system_category().message(err),
               err == EACCES || err == EPERM ? ErrorKind::Permission : ErrorKind::Generic);
}

Result<Lock> tryLock(const std::string& path, int flags) {
  if (path.find('\0') != std::string::npos) return lockError(path, EINVAL);
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return lockError(path, errno);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock(std::make_unique<flockHolder>(fd));
    const int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) return Lock();
    return lockError(path, err);
  }
}

}  // namespace

Result<Lock> TryLockFile(const std::string& path) {
  return tryLock(path, O_RDWR | O_CREAT);
}

Result<Lock> TryLockDirectory(const std::string& path) {
  return tryLock(path, O_RDONLY | O_DIRECTORY);
}

}  // namespace nbsdk::file_lock
