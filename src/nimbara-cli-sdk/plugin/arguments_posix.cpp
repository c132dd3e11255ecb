/*
 * Copies the first `argc` entries of `argv` unchanged into owned strings.
 */
#include "nimbara-cli-sdk/plugin/arguments.h"

namespace nbsdk::plugin {

std::vector<std::string> CommandLineArguments(int argc, const char* const* argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace nbsdk::plugin
