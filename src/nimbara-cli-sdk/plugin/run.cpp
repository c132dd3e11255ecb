#include "nimbara-cli-sdk/plugin/run_failure.h"
#include "nimbara-cli-sdk/plugin/start.h"

namespace nbsdk::plugin {

// Interim: command runs need the host login state, which is not built yet.
void Run(Plugin&, const std::vector<std::string>&) {
  RaiseFailure("kelvane: running commands is not available in this build yet");
}

}  // namespace nbsdk::plugin
