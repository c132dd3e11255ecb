#pragma once

// Where each entry's bytes lie in an archive. The archive library reads an
// entry from the offset and size its directory record names and never asks
// whether another record names the same bytes, nor whether the stream it
// decompresses really ends where the record says. Both are how a few
// kilobytes unpack to gigabytes, so the layout is read here, from the
// archive's own directory, and checked before anything is unpacked.

#include <string>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace kelvane::resources::pellor {

// Checks that the archive's entries, in its directory's order, each own a
// stretch of the file of their own, and that these stretches follow one
// another without overlap or gap up to the directory: every byte belongs to
// exactly one entry, so no entry's data is shared and no recorded
// compressed size is larger or smaller than the data that follows its
// header. `names` are the entries' names as the archive library gives them,
// one per directory record, for the error texts. Archives that need 64-bit
// records or span several disks are refused: no bundle does.
nbsdk::MaybeError CheckZipLayout(const std::string& archive, const std::vector<std::string>& names);

}  // namespace kelvane::resources::pellor
