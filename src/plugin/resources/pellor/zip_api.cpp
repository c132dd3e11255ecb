/*
 * Binds the archive library at run time: the first request opens it, looks up each function by
 * name and fills one static table of pointers, which callers then share. A failure becomes an
 * error that carries the loader's reason or the name of the absent symbol.
 */
#include "plugin/resources/pellor/zip_api.h"

#include <mutex>
#include <optional>
#include <string>

#include "plugin/resources/pellor/zip_library.h"

namespace kelvane::resources::pellor {
namespace {

template <class F>
bool resolve(void* library, const char* name, F& slot, std::string& missing) {
  // The cast is unchecked: the name must belong to the function whose type the slot was declared
  // with.
  slot = reinterpret_cast<F>(ZipLibrarySymbol(library, name));
  if (slot == nullptr) missing = name;
  return slot != nullptr;
}

nbsdk::Result<const ZipAPI*> load() {
  static ZipAPI api;
  nbsdk::Result<void*> library = OpenZipLibrary();
  if (!library) return nbsdk::Error("archive reader unavailable: " + library.Err().Message());
  void* lib = *library;
  std::string missing;
  // The chain stops at the first symbol not found, so missing holds that one name and the later
  // slots stay null.
  const bool ok =
      resolve(lib, "zip_open", api.open, missing) &&
      resolve(lib, "zip_discard", api.discard, missing) &&
      resolve(lib, "zip_get_num_entries", api.get_num_entries, missing) &&
      resolve(lib, "zip_stat_index", api.stat_index, missing) &&
      resolve(lib, "zip_file_get_external_attributes", api.file_get_external_attributes, missing) &&
      resolve(lib, "zip_fopen_index", api.fopen_index, missing) &&
      resolve(lib, "zip_fread", api.fread, missing) &&
      resolve(lib, "zip_fclose", api.fclose, missing) &&
      resolve(lib, "zip_strerror", api.strerror, missing) &&
      resolve(lib, "zip_file_strerror", api.file_strerror, missing) &&
      resolve(lib, "zip_error_init_with_code", api.error_init_with_code, missing) &&
      resolve(lib, "zip_error_strerror", api.error_strerror, missing) &&
      resolve(lib, "zip_error_fini", api.error_fini, missing);
  if (!ok) {
    return nbsdk::Error(std::string("archive reader unavailable: ") + ZipLibraryName() + " lacks " +
                        missing);
  }
  return &api;
}

}  // namespace

nbsdk::Result<const ZipAPI*> LoadZip() {
  static std::once_flag once;
  static std::optional<nbsdk::Result<const ZipAPI*>> loaded;
  // Concurrent first callers wait here until the one load has finished; a failure is stored too,
  // so it is not retried.
  std::call_once(once, [] { loaded.emplace(load()); });
  return *loaded;
}

}  // namespace kelvane::resources::pellor
