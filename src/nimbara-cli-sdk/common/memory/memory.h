#pragma once

#include <cstddef>

namespace nbsdk::memory {

// Brings the whole pages inside [data, data + size) into memory in one step,
// for memory about to be written from end to end. A page's first touch is a
// fault of its own, which costs microseconds on a virtual machine; one call
// for all of them costs a fraction of that. Returns whether it did: where the
// system has no such step (Linux before 5.14, Windows) nothing happens, and
// the pages come in as they are first touched.
bool MapAhead(void* data, size_t size);

}  // namespace nbsdk::memory
