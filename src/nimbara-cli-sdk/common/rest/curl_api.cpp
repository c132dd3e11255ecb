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
  static CurlAPI api;
  const char* name = TransportLibraryName();
  Result<void*> library = OpenLibrary(name);
  if (!library) {
    return Error("HTTP transport unavailable: " + library.Err().Message());
  }
  std::string missing;
  void* lib = *library;
  const bool ok = resolve(lib, "curl_global_init", api.global_init, missing) &&
                  resolve(lib, "curl_easy_init", api.easy_init, missing) &&
                  resolve(lib, "curl_easy_setopt", api.easy_setopt, missing) &&
                  resolve(lib, "curl_easy_perform", api.easy_perform, missing) &&
                  resolve(lib, "curl_easy_getinfo", api.easy_getinfo, missing) &&
                  resolve(lib, "curl_easy_cleanup", api.easy_cleanup, missing) &&
                  resolve(lib, "curl_easy_reset", api.easy_reset, missing) &&
                  resolve(lib, "curl_easy_strerror", api.easy_strerror, missing) &&
                  resolve(lib, "curl_slist_append", api.slist_append, missing) &&
                  resolve(lib, "curl_slist_free_all", api.slist_free_all, missing);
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
  std::call_once(once, [] { loaded.emplace(load()); });
  return *loaded;
}

}  // namespace nbsdk::rest
