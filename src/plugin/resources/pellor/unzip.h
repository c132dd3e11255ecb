#pragma once

// Unpacking a configuration bundle. The archive comes from the network, so it
// is checked as a whole before anything is written: every entry must land
// inside the destination, be a plain file or directory, own its bytes in the
// file alone, and the archive must stay within sizes no configuration bundle
// comes near. While unpacking, no entry may give more than its recorded
// size, so what is written never exceeds what was checked.

#include <cstdint>
#include <string>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "plugin/build_settings.h"

namespace kelvane::resources::pellor {

// A bundle holds a handful of files.
inline constexpr int64_t kMaxArchiveEntries = 1024;
// The sum of the entries' unpacked sizes.
inline constexpr uint64_t kMaxUnpackedBytes = build::kMaxUnpackedBytes;
// The archive as downloaded. Twice the unpacked limit holds any archive
// whose entries pass that limit, stored or compressed, with their headers;
// a reply that goes on past it is not a bundle, and must not fill the disk
// (nor carry offsets past 4 GiB into a 32-bit build).
inline constexpr uint64_t kMaxArchiveBytes = 2 * kMaxUnpackedBytes;

// Extracts every entry of the archive into the destination directory, which
// is created (with its parents) when missing. What is unpacked belongs to the
// owner alone whatever the archive records: files 0600, directories 0700. An
// entry name holding a control character, or a part that Windows would take
// for a device, a drive or another name, refuses the whole bundle.
nbsdk::MaybeError unzip(const std::string& archive, const std::string& destination);

}  // namespace kelvane::resources::pellor
