#pragma once

// The archive library's entry points, resolved from the library loaded at the
// first configuration download. Loading it pulls in the cryptography
// libraries it depends on, which most runs of the plug-in never need; so it
// is compiled against but not linked.

#include <zip.h>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace kelvane::resources::pellor {

struct ZipAPI {
  decltype(&zip_open) open;
  decltype(&zip_discard) discard;
  decltype(&zip_get_num_entries) get_num_entries;
  decltype(&zip_stat_index) stat_index;
  decltype(&zip_file_get_external_attributes) file_get_external_attributes;
  decltype(&zip_fopen_index) fopen_index;
  decltype(&zip_fread) fread;
  decltype(&zip_fclose) fclose;
  decltype(&zip_strerror) strerror;
  decltype(&zip_file_strerror) file_strerror;
  decltype(&zip_error_init_with_code) error_init_with_code;
  decltype(&zip_error_strerror) error_strerror;
  decltype(&zip_error_fini) error_fini;
};

// Loads the library once per process; later calls return the same table or
// the same error.
nbsdk::Result<const ZipAPI*> LoadZip();

}  // namespace kelvane::resources::pellor
