#pragma once

// Operating-system access for the trace: descriptors and the trace file.

#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace nbsdk::trace {

// Opens `path` for reading and appending, creating it when it does not exist,
// readable and writable by its owner only where files have permission bits.
Result<int> openForAppend(const std::string& path);

// Writes all of `bytes`, retrying after partial writes. Returns 0, or the
// error number (errno) of the write that failed, which ends it. Safe in a
// signal handler.
int writeAll(int fd, std::string_view bytes);

MaybeError closeDescriptor(int fd);

}  // namespace nbsdk::trace
