#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvane::i18n::resources {

// One gzip-compressed file compiled into the executable.
struct EmbeddedAsset {
  const char* name;  // path relative to src/, "/" separated
  const unsigned char* data;
  size_t size;           // compressed
  size_t original_size;  // uncompressed
  unsigned mode;
  int64_t mtime;  // seconds since the epoch
  // A translation bundle in which every text translates to itself (or is
  // left empty, which shows the text): loading it would change nothing.
  bool only_identities = false;
};

extern const EmbeddedAsset kAssets[];
extern const size_t kAssetCount;

}  // namespace kelvane::i18n::resources
