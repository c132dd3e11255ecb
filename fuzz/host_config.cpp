// The host CLI's configuration file. Whatever the file holds, decoding must
// not fail badly, and a record this program writes back must read again to
// the same text: a token refresh rewrites the file, and a rewrite that the
// next run cannot read would lock the user out.

#include "fuzz_support.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/nb_config_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nbsdk::core_config::NBConfigData;
  NBConfigData config;
  (void)config.DecodeJSON(kelvane::fuzz::Text(data, size));
  auto written = config.EncodeJSON();
  if (!written.Ok()) return 0;

  NBConfigData again;
  if (again.DecodeJSON(*written)) kelvane::fuzz::Fail("a written host file does not read back");
  auto rewritten = again.EncodeJSON();
  if (!rewritten.Ok() || *rewritten != *written)
    kelvane::fuzz::Fail("a written host file changes when read and written again");
  return 0;
}
