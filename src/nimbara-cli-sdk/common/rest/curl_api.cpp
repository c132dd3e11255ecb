/*
 * Fills a table of libcurl function pointers from the library opened at run time, initialises
 * libcurl through it, and keeps the outcome, table or error, for later callers.
 */
#include "nimbara-cli-sdk/common/rest/curl_api.h"

#include <mutex>
#include <string>

#include "nimbara-cli-sdk/common/rest/dynamic_library.h"

namespace nbsdk::rest {
namespace {

template <class F>
bool resolve(void* library, const char* name, F& slot, std::string& missing) {
  slot = reinterpret_cast<F>(LibrarySymbol(library, name));
  if (slot == nullptr) missing = name;
  return slot != nullptr;
}

Result<const CurlAPI*> load() {
  // Static because callers keep the returned pointer after this function ends.
  static CurlAPI api;
  const char* name = TransportLibraryName();
  Result<void*> library = OpenLibrary(name);
  if (!library) {
    return Error("HTTP transport unavailable: " + library.Err().Message());
  }
  std::string missing;
  void* lib = *library;
  // In the list's order, stopping at the first one missing.
  bool ok = true;
// Once ok is false, && skips the remaining lookups, so missing keeps the first absent name, such
// as curl_easy_init.
#define KELVANE_CURL_RESOLVE(name) ok = ok && resolve(lib, "curl_" #name, api.name, missing);
  KELVANE_CURL_ENTRY_POINTS(KELVANE_CURL_RESOLVE)
#undef KELVANE_CURL_RESOLVE
  if (!ok) {
    return Error(std::string("HTTP transport unavailable: ") + name + " lacks " + missing);
  }
  if (CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return Error(std::string("HTTP transport unavailable: initialisation failed: ") +
                 api.easy_strerror(rc));
  }
  return &api;
}

}  // namespace

Result<const CurlAPI*> LoadCurl() {
  static std::once_flag once;
  static std::optional<Result<const CurlAPI*>> loaded;
  // Concurrent first callers wait here until load() finishes; a returned error is stored too, so
  // loading is not retried.
  std::call_once(once, [] { loaded.emplace(load()); });
  return *loaded;
}

}  // namespace nbsdk::rest
