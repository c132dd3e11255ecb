#include <dlfcn.h>

#include <string>

#include "nimbara-cli-sdk/common/rest/dynamic_library.h"

namespace nbsdk::rest {

// The OpenSSL build's soname; its ABI has been stable since version 7.16.
const char* TransportLibraryName() {
  return "libcurl.so.4";
}

Result<void*> OpenLibrary(const char* name) {
  // The transport brings some thirty libraries along; binding each of their
  // functions only when first called spares a few million instructions of
  // symbol lookups per command. The functions this program takes from it
  // are looked up, and checked, one by one when it is loaded.
  void* handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    return Error(std::string("cannot load ") + name + ": " + (reason ? reason : "unknown reason"));
  }
  return handle;
}

void* LibrarySymbol(void* library, const char* name) {
  return dlsym(library, name);
}

}  // namespace nbsdk::rest
