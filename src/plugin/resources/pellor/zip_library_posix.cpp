/*
 * Binds libzip at run time through the dynamic loader: OpenZipLibrary yields the handle that
 * ZipLibrarySymbol looks names up in, and a failed load comes back as an error carrying the
 * loader's own reason.
 */
#include <dlfcn.h>

#include <string>

#include "plugin/resources/pellor/zip_library.h"

namespace kelvane::resources::pellor {

// The soname of the library's current ABI (libzip 1.x).
const char* ZipLibraryName() {
  return "libzip.so.4";
}

nbsdk::Result<void*> OpenZipLibrary() {
  void* handle = dlopen(ZipLibraryName(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    return nbsdk::Error(std::string("cannot load ") + ZipLibraryName() + ": " +
                        (reason ? reason : "unknown reason"));
  }
  return handle;
}

void* ZipLibrarySymbol(void* library, const char* name) {
  return dlsym(library, name);
}

}  // namespace kelvane::resources::pellor
