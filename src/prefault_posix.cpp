#include "prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it
#endif

// Set by the linker: where the zero-initialised data starts and where the
// program's data ends.
extern "C" char __bss_start[], _end[];

namespace kelvane {
namespace {

bool prefaulted = false;

// Every start touches its zero-initialised data at once (the C++ runtime's
// standard streams and locale live there), and on a virtual machine each
// page touched for the first time is a fault of several microseconds. One
// call maps them all. It runs before every static initialiser: 101 is the
// first priority a program may use. Linked into the executable by the build,
// as nothing calls it.
__attribute__((constructor(101))) void prefaultZeroData() {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The page holding the start is shared with initialised data; it is
  // already in memory.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(__bss_start) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(_end) + page - 1) & ~(page - 1);
  if (to <= from) return;
  prefaulted = ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
}

}  // namespace

bool ZeroDataPrefaulted() {
  return prefaulted;
}

}  // namespace kelvane
