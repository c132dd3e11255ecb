#include <zip.h>

#include <cstring>

#include "plugin/resources/pellor/zip_library.h"

// The archive library linked into the executable, where the build links it
// in: always on Windows, where loading zip.dll by name would let a planted
// file in the working directory or on PATH answer; and in the static Linux
// build, which has no dynamic loader to load it with. The "library" is the
// table of linked-in entry points.

namespace kelvane::resources::pellor {
namespace {

struct Entry {
  const char* name;
  void* address;
};

#define KELVANE_ZIP_ENTRY(fn)           \
  Entry {                               \
#fn, reinterpret_cast < void*>(&fn) \
  }

const Entry kZipEntries[] = {
    KELVANE_ZIP_ENTRY(zip_open),
    KELVANE_ZIP_ENTRY(zip_discard),
    KELVANE_ZIP_ENTRY(zip_get_num_entries),
    KELVANE_ZIP_ENTRY(zip_stat_index),
    KELVANE_ZIP_ENTRY(zip_file_get_external_attributes),
    KELVANE_ZIP_ENTRY(zip_fopen_index),
    KELVANE_ZIP_ENTRY(zip_fread),
    KELVANE_ZIP_ENTRY(zip_fclose),
    KELVANE_ZIP_ENTRY(zip_strerror),
    KELVANE_ZIP_ENTRY(zip_file_strerror),
    KELVANE_ZIP_ENTRY(zip_error_init_with_code),
    KELVANE_ZIP_ENTRY(zip_error_strerror),
    KELVANE_ZIP_ENTRY(zip_error_fini),
};

#undef KELVANE_ZIP_ENTRY

}  // namespace

const char* ZipLibraryName() {
  return "libzip (linked in)";
}

nbsdk::Result<void*> OpenZipLibrary() {
  return const_cast<void*>(static_cast<const void*>(kZipEntries));
}

void* ZipLibrarySymbol(void* library, const char* name) {
  if (library != static_cast<const void*>(kZipEntries)) return nullptr;
  for (const Entry& entry : kZipEntries) {
    if (std::strcmp(entry.name, name) == 0) return entry.address;
  }
  return nullptr;
}

}  // namespace kelvane::resources::pellor
