/*
 * Implements run-time library loading with the Win32 API, carrying the HMODULE as the opaque void*
 * that LibrarySymbol casts back.
 */
#include <windows.h>

#include <string>

#include "nimbara-cli-sdk/common/rest/dynamic_library.h"

namespace nbsdk::rest {

const char* TransportLibraryName() {
  return "libcurl.dll";
}

Result<void*> OpenLibrary(const char* name) {
  HMODULE module = LoadLibraryA(name);
  if (module == nullptr) {
    return Error(std::string("cannot load ") + name + ": error " + std::to_string(GetLastError()));
  }
  // The module is not freed here, so addresses resolved from it stay valid.
  return reinterpret_cast<void*>(module);
}

void* LibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace nbsdk::rest
