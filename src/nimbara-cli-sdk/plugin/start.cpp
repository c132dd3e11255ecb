#include "nimbara-cli-sdk/plugin/start.h"

#include <cstdio>
#include <cstring>

namespace nbsdk::plugin {

int Start(Plugin& plugin, int argc, const char* const* argv) {
  if (argc == 2 && std::strcmp(argv[1], "SendMetadata") == 0) {
    // No line end: the host reads the bytes as they are.
    const std::string json = MetadataJSON(plugin.GetMetadata());
    bool ok = std::fwrite(json.data(), 1, json.size(), stdout) == json.size();
    return std::fflush(stdout) == 0 && ok ? 0 : 1;
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  Run(plugin, args);
  return 0;
}

}  // namespace nbsdk::plugin
