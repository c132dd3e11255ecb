/*
 * Starts a child program with posix_spawn, waits for it and turns its wait status into one exit
 * code. Run and Capture both go through spawnAndWait; Capture adds a file action that puts a pipe
 * on the child's standard output and a callback that drains the pipe between the spawn and the
 * wait. That order matters: a child blocked on a full pipe would never exit. A failed system call
 * comes back as an Error, while a nonzero exit of the child is an ordinary result.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>

#include "devhost/process.h"

extern char** environ;

namespace devhost::process {
namespace {

nbsdk::Error systemError(const std::string& what, int code) {
  return nbsdk::Error(what + ": " + std::strerror(code));
}

// The pointers lead into `program` and `store`, so both must outlive the spawn and stay unchanged
// until then. The closing null marks the end of the list for posix_spawn.
std::vector<char*> makeArgv(const std::string& program, std::vector<std::string>& store) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// The console's interrupt reaches the whole foreground group; the plug-in
// decides what it means, and the host only reports how the plug-in ended.
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt_);
    sigaction(SIGQUIT, &ignore, &oldQuit_);
  }
  // Puts the saved actions back on every way out of spawnAndWait, the error returns included.
  ~IgnoreInterrupts() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGQUIT, &oldQuit_, nullptr);
  }
  IgnoreInterrupts(const IgnoreInterrupts&) = delete;
  IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};

nbsdk::Result<int> spawnAndWait(const std::string& program, const std::vector<std::string>& args,
                                const posix_spawn_file_actions_t* actions,
                                const std::function<void()>& whileRunning) {
  std::vector<std::string> store(args);
  std::vector<char*> argv = makeArgv(program, store);

  // An ignored signal stays ignored across exec, and the host ignores SIGINT and SIGQUIT by the
  // time it spawns. Without this reset the child would be deaf to Ctrl+C too.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  IgnoreInterrupts ignore;
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error code, so `rc` is reported here and not errno.
  if (rc != 0) return systemError("cannot start " + program, rc);
  if (whileRunning) whileRunning();

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return systemError("cannot wait for " + program, errno);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGTERM (15) gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

std::string SelfPath(const std::string& argv0) {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
  // counts as unknown.
  if (n > 0 && static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, n);
  return argv0;
}

std::string ExecutableFileName(const std::string& base) {
  return base;
}

nbsdk::Result<int> Run(const std::string& program, const std::vector<std::string>& args) {
  return spawnAndWait(program, args, nullptr, nullptr);
}

nbsdk::Result<Captured> Capture(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return systemError("cannot make a pipe", errno);
  // Neither end may stay open in the child beyond its standard output.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate made by dup2 does not carry close-on-exec, so it alone survives in the child.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);

  Captured captured;
  auto readAll = [&]() {
    // Our copy of the write end must go before reading, or the end of the
    // child's output is never seen.
    close(fds[1]);
    // Marks the write end as closed, so that the cleanup below does not close the number again.
    fds[1] = -1;
    char chunk[8192];
    for (;;) {
      const ssize_t got = read(fds[0], chunk, sizeof chunk);
      if (got > 0) {
        captured.Out.append(chunk, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
  };
  nbsdk::Result<int> code = spawnAndWait(program, args, &actions, readAll);
  posix_spawn_file_actions_destroy(&actions);
  // Still open only when the spawn failed and readAll never ran.
  if (fds[1] >= 0) close(fds[1]);
  close(fds[0]);
  if (!code) return code.Err();
  captured.ExitCode = *code;
  return captured;
}

}  // namespace devhost::process
