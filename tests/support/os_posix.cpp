/*
 * Implements the test helpers with direct POSIX and Linux calls. SetTimeZone builds on SetEnv and
 * then has the C library reload the zone. The stderr capture swaps descriptor 2 for a file, and
 * one shared restore step puts it back, whether Text or the destructor gets there first. InChild
 * forks, runs the setup, drops root if asked, runs the body and carries its text back over a pipe.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "support/os.h"

namespace testsupport {

bool OnWindows() {
  return false;
}

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

bool MakeNullDevice(const std::string& path) {
  // Linux gives /dev/null the device number 1, 3.
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

void SetTimeZone(const std::optional<std::string>& rule) {
  SetEnv("TZ", rule);
  ::tzset();
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0xffffffff;
  // st_mode also holds the file type, which the mask drops: 0100644 for a regular file becomes
  // 0644.
  return st.st_mode & 07777;
}

void SetMode(const std::string& path, unsigned mode) {
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

unsigned SetCreationMask(unsigned mask) {
  return ::umask(static_cast<mode_t>(mask));
}

std::uint64_t FileIdentity(const std::string& path) {
  struct stat st {};
  // An inode number tells files apart within one file system, and stat follows symbolic links, so
  // a link reports its target.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

bool IsHidden(const std::string&) {
  return false;
}

std::string UserDatabaseHome() {
  struct passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

std::string SelfPath() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

bool DescriptorIsOpen(int fd) {
  // F_GETFD only reads the descriptor's flags, so the probe changes nothing.
  return ::fcntl(fd, F_GETFD) != -1;
}

StderrCapture::StderrCapture(const std::string& file) : file_(file) {
  // Text still buffered belongs to the original stderr, so it goes out before the switch.
  std::fflush(stderr);
  saved_ = ::dup(2);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 2);
  ::close(fd);
}

StderrCapture::~StderrCapture() {
  restore();
}

std::string StderrCapture::Text() {
  restore();
  std::ifstream in(file_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void StderrCapture::restore() {
  // -1 marks the work as done, so the destructor does nothing after Text has run.
  if (saved_ < 0) return;
  std::fflush(stderr);
  ::dup2(saved_, 2);
  ::close(saved_);
  saved_ = -1;
}

std::string InChild(const std::function<std::string()>& body, bool unprivileged,
                    const std::function<void()>& setup) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  // fork copies unflushed buffers, and the child could then print the same text a second time.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    if (setup) setup();
    std::string result;
    if (unprivileged && ::geteuid() == 0) {
      struct passwd* nobody = ::getpwnam("nobody");
      uid_t uid = nobody ? nobody->pw_uid : 65534;
      gid_t gid = nobody ? nobody->pw_gid : 65534;
      // The groups go first: once setuid has given up root, the process may no longer change them.
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
        result = "could not drop privileges";
      }
    }
    if (result.empty()) result = body();
    ssize_t ignored = ::write(fds[1], result.data(), result.size());
    (void)ignored;
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  // Reading to end of file comes before waitpid, because a child with a result larger than the
  // pipe's buffer blocks until someone reads.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal, such as SIGXFSZ under DieAtFileSize, lands here too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child ended abnormally: " + out;
  }
  return out;
}

std::function<void()> LimitFileSize(unsigned long bytes) {
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG.
  return [bytes] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {
      bytes, bytes
    };
    ::setrlimit(RLIMIT_FSIZE, &lim);
  };
}

std::function<void()> DieAtFileSize(unsigned long bytes) {
  return [bytes] {
    ::signal(SIGXFSZ, SIG_DFL);
    struct rlimit lim {
      bytes, bytes
    };
    ::setrlimit(RLIMIT_FSIZE, &lim);
  };
}

long CurrentProcessID() {
  return static_cast<long>(::getpid());
}

void KillProcess(long pid) {
  ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace testsupport
