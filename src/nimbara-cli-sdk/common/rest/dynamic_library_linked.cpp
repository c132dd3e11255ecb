#include <curl/curl.h>

#include <cstring>
#include <iterator>

#include "nimbara-cli-sdk/common/rest/curl_api.h"
#include "nimbara-cli-sdk/common/rest/dynamic_library.h"

// The transport linked into the executable, where the build links it in:
// always on Windows, where loading a DLL by name would search the working
// directory and PATH, where a planted file could answer; and in the static
// Linux build, which has no dynamic loader to load it with. The "library"
// is the table of linked-in entry points.

namespace nbsdk::rest {
namespace {

struct Entry {
  const char* name;
  void* address;
};

#define KELVANE_CURL_ENTRY(name) Entry{"curl_" #name, reinterpret_cast<void*>(&curl_##name)},
const Entry kCurlEntries[] = {KELVANE_CURL_ENTRY_POINTS(KELVANE_CURL_ENTRY)};
#undef KELVANE_CURL_ENTRY

}  // namespace

const char* TransportLibraryName() {
  return "libcurl (linked in)";
}

Result<void*> OpenLibrary(const char* name) {
  if (std::strcmp(name, TransportLibraryName()) != 0) {
    return Error(std::string("cannot load ") + name +
                 ": only the linked-in transport is available");
  }
  return const_cast<void*>(static_cast<const void*>(kCurlEntries));
}

void* LibrarySymbol(void* library, const char* name) {
  if (library != static_cast<const void*>(kCurlEntries)) return nullptr;
  for (const Entry& entry : kCurlEntries) {
    if (std::strcmp(entry.name, name) == 0) return entry.address;
  }
  return nullptr;
}

}  // namespace nbsdk::rest
