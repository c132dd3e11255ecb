#include "nimbara-cli-sdk/plugin/start.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "nimbara-cli-sdk/common/console_text/console_text.h"
#include "nimbara-cli-sdk/plugin/arguments.h"

namespace nbsdk::plugin {

int Start(Plugin& plugin, int argc, const char* const* argv) {
  console_text::PrepareStandardStreams();
  std::vector<std::string> args = CommandLineArguments(argc, argv);
  if (args.size() == 2 && args[1] == "SendMetadata") {
    // No line end: the host reads the bytes as they are.
    const std::string json = MetadataJSON(plugin.GetMetadata());
    if (console_text::WriteToConsole(1, json)) return 0;
    errno = 0;
    const bool ok = std::fwrite(json.data(), 1, json.size(), stdout) == json.size();
    if (std::fflush(stdout) == 0 && ok) return 0;
    // The host sees only the exit code and our error output: say why.
    const int err = errno;
    std::fprintf(stderr, "cannot write the metadata to standard output: %s\n",
                 err != 0 ? std::strerror(err) : "write failed");
    return 1;
  }
  args.erase(args.begin(), args.begin() + (args.empty() ? 0 : 1));
  Run(plugin, args);
  // Standard output may be held in blocks; all of it is out before the end.
  std::cout.flush();
  return 0;
}

}  // namespace nbsdk::plugin
