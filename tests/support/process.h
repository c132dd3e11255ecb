#pragma once

// Runs an executable as a child process, the way the host CLI would: given
// arguments, environment and standard input, capturing both outputs and the
// exit code. Test support only; process_posix.cpp and process_win32.cpp hold
// each system's way.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal or timed out
  int signal = 0;      // POSIX only
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::vector<std::string> args;  // without the program itself
  // When set, the child's environment is exactly this; otherwise it inherits ours.
  std::optional<std::map<std::string, std::string>> env;
  // Windows only: the rest of the command line after the program, as it
  // stands, instead of `args` quoted for the C runtime. cmd reads its own
  // command line by rules of its own.
  std::optional<std::string> raw_command_tail;
  std::string input;  // written to standard input, then closed
  // POSIX only, with an empty `input`: standard input stays open and silent
  // until the child's outputs close, as a terminal whose user never answers.
  bool hold_input_open = false;
  std::string cwd;
  double timeout_seconds = 60;
  // POSIX only: polled while the child runs; the first time it returns true
  // the child gets SIGINT, as from Ctrl-C.
  std::function<bool()> interrupt_when;
};

// A cross build's tests run under user-mode emulation, which hands a new
// program to the kernel as it is: one built for the target then starts only
// through the emulator, while the build machine's own programs (the shell,
// openssl) start as they are. This is the command that starts `program`:
// the emulator and `program`, or `program` alone. RunProcess uses it, and a
// shell that starts the program must too.
std::vector<std::string> TargetCommand(const std::string& program);
// The emulator the tests run under; empty when they run natively.
std::string Emulator();

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options);
ProcessResult RunProcess(const std::string& program, std::vector<std::string> args,
                         std::map<std::string, std::string> env, std::string input = "");

// A minimal, hermetic environment: PATH, and HOME/NIMBARA_HOME pointing at
// `home`. On Windows also USERPROFILE (the home there) and the variables
// every Windows program needs (SystemRoot and its kin, TEMP), and under
// wine the loader's own.
std::map<std::string, std::string> HermeticEnv(const std::string& home);

// A fresh temporary directory, removed by the destructor unless Keep() was
// called, also when a test took the rights to enter it away. The path is
// UTF-8 text.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

}  // namespace testsupport
