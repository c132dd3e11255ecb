#include <curl/curl.h>

#include <cstring>
#include <iterator>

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

#define KELVANE_CURL_ENTRY(fn)          \
  Entry {                               \
#fn, reinterpret_cast < void*>(&fn) \
  }

const Entry kCurlEntries[] = {
    KELVANE_CURL_ENTRY(curl_global_init),  KELVANE_CURL_ENTRY(curl_easy_init),
    KELVANE_CURL_ENTRY(curl_easy_setopt),  KELVANE_CURL_ENTRY(curl_easy_perform),
    KELVANE_CURL_ENTRY(curl_easy_getinfo), KELVANE_CURL_ENTRY(curl_easy_cleanup),
    KELVANE_CURL_ENTRY(curl_easy_reset),   KELVANE_CURL_ENTRY(curl_easy_strerror),
    KELVANE_CURL_ENTRY(curl_slist_append), KELVANE_CURL_ENTRY(curl_slist_free_all),
};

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
