#include <windows.h>

#include <string>

#include "plugin/resources/pellor/zip_library.h"

namespace kelvane::resources::pellor {

// Shipped next to the executable; the search is limited to the application
// directory and the system directory so that a file of the same name in the
// working directory is never picked up.
const char* ZipLibraryName() {
  return "zip.dll";
}

nbsdk::Result<void*> OpenZipLibrary() {
  HMODULE handle =
      LoadLibraryExA(ZipLibraryName(), nullptr,
                     LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (handle == nullptr) {
    return nbsdk::Error(std::string("cannot load ") + ZipLibraryName() + ": error " +
                        std::to_string(GetLastError()));
  }
  return reinterpret_cast<void*>(handle);
}

void* ZipLibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace kelvane::resources::pellor
