#pragma once

// Loading a shared library at run time, for dependencies whose loading cost
// only the runs that use them should pay.

#include "nimbara-cli-sdk/common/errors/error.h"

namespace nbsdk::rest {

// The file name of the HTTP transport library on this platform.
const char* TransportLibraryName();

// Loads the library for the life of the process; the error carries the
// loader's reason.
Result<void*> OpenLibrary(const char* name);

// The address of an exported symbol, or nullptr.
void* LibrarySymbol(void* library, const char* name);

}  // namespace nbsdk::rest
