#pragma once

// Where the archive library comes from on this platform.

#include "nimbara-cli-sdk/common/errors/error.h"

namespace kelvane::resources::pellor {

// The archive library's file name.
const char* ZipLibraryName();

// Loads the library for the life of the process; the error carries the
// loader's reason.
nbsdk::Result<void*> OpenZipLibrary();

// The address of an exported symbol, or nullptr.
void* ZipLibrarySymbol(void* library, const char* name);

}  // namespace kelvane::resources::pellor
