#pragma once

// nb, the development host: just enough of the platform's command-line
// program to log in, keep the login state where plug-ins read it, and start
// the kl plug-in as the real host does.

#include <string>
#include <vector>

namespace devhost {

// `self` is the path of the nb executable; `args` the arguments after it.
// Returns the exit code.
int Main(const std::string& self, const std::vector<std::string>& args);

}  // namespace devhost
