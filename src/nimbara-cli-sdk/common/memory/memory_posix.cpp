#include "nimbara-cli-sdk/common/memory/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it
#endif

namespace nbsdk::memory {

bool MapAhead(void* data, size_t size) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(data);
  // Only whole pages: the partial ones at either end may hold other data.
  const uintptr_t from = (start + page - 1) & ~(page - 1);
  const uintptr_t to = (start + size) & ~(page - 1);
  if (to <= from) return false;
  return ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
}

}  // namespace nbsdk::memory
