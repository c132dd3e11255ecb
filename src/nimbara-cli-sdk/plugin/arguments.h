#pragma once

// The command line as UTF-8 text, the program's own encoding.

#include <string>
#include <vector>

namespace nbsdk::plugin {

// The program name and the arguments. On Windows the narrow `argv` is in the
// ANSI code page and has lost whatever that cannot hold (a cluster named in
// Japanese, a path under C:\Users\Zoë on a Cyrillic system), so the wide
// command line is read instead.
std::vector<std::string> CommandLineArguments(int argc, const char* const* argv);

}  // namespace nbsdk::plugin
