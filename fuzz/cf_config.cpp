// The Cloud Foundry configuration file, shared with another program that
// may write anything into it. Decoding must not fail badly, and what this
// program writes back must read again to the same text.

#include "fuzz_support.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/cf_config_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nbsdk::core_config::CFConfigData;
  CFConfigData config;
  (void)config.DecodeJSON(kelvane::fuzz::Text(data, size));
  auto written = config.EncodeJSON();
  if (!written.Ok()) return 0;

  CFConfigData again;
  if (again.DecodeJSON(*written)) kelvane::fuzz::Fail("a written CF file does not read back");
  auto rewritten = again.EncodeJSON();
  if (!rewritten.Ok() || *rewritten != *written)
    kelvane::fuzz::Fail("a written CF file changes when read and written again");
  return 0;
}
