/*
 * Starts a child with fork and exec, feeds its input and collects both outputs in a single poll
 * loop, then reaps it and fills in a ProcessResult. RunProcess takes its command line from
 * TargetCommand, which compares ELF machine numbers to decide whether the emulator goes in front.
 * The loop normally ends once both outputs have closed and the input is dealt with, or else at the
 * deadline. HermeticEnv and TempDir supply an environment and a directory for such runs.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/process.h"

namespace testsupport {

namespace {

// The machine an ELF file is built for (its e_machine); 0 when the file is
// not an ELF file or cannot be read.
unsigned elfMachine(const std::string& path) {
  // Twenty bytes reach just past e_machine, which sits at offset 18 in 32-bit and 64-bit ELF
  // headers alike. The bytes 0x3e 0x00 there give 62, which is x86-64.
  unsigned char header[20] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, header, sizeof header);
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof header) || std::memcmp(header, "\x7f" "ELF", 4) != 0) return 0;
  // Little-endian (EI_DATA 1) on every target the tests are built for.
  return header[5] == 1 ? header[18] | (header[19] << 8) : 0;
}

}  // namespace

std::string Emulator() {
#ifdef KELVANE_TEST_EMULATOR
  return KELVANE_TEST_EMULATOR;
#else
  return "";
#endif
}

std::vector<std::string> TargetCommand(const std::string& program) {
  const std::string emulator = Emulator();
  if (emulator.empty()) return {program};
  // The running test executable shows what the target is. It is read once and kept for later
  // calls.
  static const unsigned target = elfMachine("/proc/self/exe");
  // A script or an unreadable file gives 0, which differs from the target, so it starts without
  // the emulator.
  if (target == 0 || elfMachine(program) != target) return {program};
  return {emulator, program};
}

ProcessResult RunProcess(const std::string& requested, const ProcessOptions& options) {
  // Close-on-exec from the start: cases start processes from several threads
  // at once, and a pipe end one thread has just made must not leak into a
  // child another thread starts (it would hold that pipe open, so its
  // reader would wait for the wrong process). dup2 clears the flag on the
  // child's own three.
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  std::vector<std::string> argv_store = TargetCommand(requested);
  // This is the emulator when there is one. exec does not search PATH for it, so it must be a
  // usable path.
  const std::string program = argv_store.front();
  argv_store.insert(argv_store.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // The pointers lead into argv_store, which must not change from here until exec.
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  std::vector<char*> envp;
  if (options.env) {
    // All strings are stored before any pointer is taken, since a growing vector moves them.
    for (const auto& [k, v] : *options.env) env_store.push_back(k + "=" + v);
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  // The argument and environment arrays are built before this point because the child of a
  // threaded process may safely make only async-signal-safe calls until exec.
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // A process group of its own lets the timeout reach whatever the child has started as well.
    setpgid(0, 0);
    // A failed chdir shows up as exit code 126 and a failed exec as 127, like any other exit code
    // of the child.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.env)
      execve(program.c_str(), argv.data(), envp.data());
    else
      execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held a write end of an output pipe, reading it would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Writing to a child that has closed its input then fails with EPIPE instead of ending the
  // tests. The setting holds for the whole process.
  signal(SIGPIPE, SIG_IGN);

  ProcessResult r;
  size_t written = 0;
  int in_fd = in[1];
  int held_fd = -1;
  if (options.input.empty()) {
    if (options.hold_input_open)
      held_fd = in_fd;
    else
      close(in_fd);
    in_fd = -1;
  } else {
    // A blocking write could stall on a full pipe while the child itself waits for its output to
    // be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long>(options.timeout_seconds * 1000));
  int open_fds = 2;
  bool out_open = true, err_open = true;
  bool interrupted = false;
  char buf[65536];
  while (open_fds > 0 || in_fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      r.timed_out = true;
      // The second kill covers a child that has not yet reached setpgid, when the group does not
      // exist.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      break;
    }
    if (options.interrupt_when && !interrupted && options.interrupt_when()) {
      kill(pid, SIGINT);
      interrupted = true;
    }
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (n == 0) break;
    // A pending interrupt_when is asked again about every 10 ms, otherwise a wait lasts up to a
    // second. The time left caps both: with 300 ms to go, poll waits 300.
    const long wait = options.interrupt_when && !interrupted ? 10 : 1000;
    int rc = poll(fds, n, static_cast<int>(std::min<long>(left, wait)));
    if (rc < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      // When a signal interrupts poll, the zeros set above remain, so every entry is skipped.
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // On an error such as EPIPE the rest of the input counts as written, which closes the pipe
        // below.
        if (w < 0 && errno != EAGAIN) written = options.input.size();
        if (written >= options.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        (fds[i].fd == out[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        if (fds[i].fd == out[0])
          out_open = false;
        else
          err_open = false;
        --open_fds;
      }
    }
  }
  // Leaving the loop early, as on a timeout, can leave the input open.
  if (in_fd >= 0) close(in_fd);
  if (held_fd >= 0) close(held_fd);
  close(out[0]);
  close(err[0]);
  int status = 0;
  // After a timeout this reaps the killed child: signal becomes SIGKILL and exit_code stays -1.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

ProcessResult RunProcess(const std::string& program, std::vector<std::string> args,
                         std::map<std::string, std::string> env, std::string input) {
  ProcessOptions o;
  o.args = std::move(args);
  o.env = std::move(env);
  o.input = std::move(input);
  return RunProcess(program, o);
}

std::map<std::string, std::string> HermeticEnv(const std::string& home) {
  const char* path = getenv("PATH");
  return {{"PATH", path ? path : "/usr/bin:/bin"}, {"HOME", home}, {"NIMBARA_HOME", home}};
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kelvane-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X characters in place.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  if (keep_) return;
  // The error_code overloads keep file system errors from throwing out of the destructor.
  std::error_code ec;
  // Undo any mode a test set so that everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a directory only at the next increment, so the rights are back by then.
    if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
