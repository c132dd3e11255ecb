// The plug-in repository's listing of releases, and the version texts read
// from it and from the settings' cache.

#include "fuzz_support.h"
#include "plugin/update_notice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body = kelvane::fuzz::Text(data, size);
  if (auto releases = kelvane::plugin::ParseListing(body)) {
    for (const auto& release : *releases) (void)kelvane::plugin::getVersion(release.Version);
  }
  // The cached version is a text from the settings file, read as it is.
  (void)kelvane::plugin::getVersion(body);
  return 0;
}
