#pragma once

// The few operating-system calls the development host needs: where its own
// executable lies, and starting the plug-in, either on the user's console or
// with its standard output captured.

#include <string>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace devhost::process {

// The full path of the running executable; `argv0` is the fallback when the
// system cannot tell.
std::string SelfPath(const std::string& argv0);

// An executable's file name as this system spells it ("kelvane" or
// "kelvane.exe").
std::string ExecutableFileName(const std::string& base);

// Starts `program` with `args` on the caller's standard input, output and
// error, waits for it and gives its exit code. A child ended by a signal
// gives 128 plus the signal number, as a shell reports it. While the child
// runs, an interrupt from the console is left to the child.
nbsdk::Result<int> Run(const std::string& program, const std::vector<std::string>& args);

struct Captured {
  int ExitCode = 0;
  std::string Out;
};

// As Run, with standard output collected instead of shown.
nbsdk::Result<Captured> Capture(const std::string& program, const std::vector<std::string>& args);

}  // namespace devhost::process
