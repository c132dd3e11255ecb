#include "nimbara-cli-sdk/common/memory/memory.h"

namespace nbsdk::memory {

// Windows brings committed pages in as they are touched; there is no call
// that maps fresh pages of the heap ahead of their use.
bool MapAhead(void*, size_t) {
  return false;
}

}  // namespace nbsdk::memory
