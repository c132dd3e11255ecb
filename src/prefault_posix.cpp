#include "prefault.h"

#include "nimbara-cli-sdk/common/memory/memory.h"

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
  prefaulted = nbsdk::memory::MapAhead(__bss_start, static_cast<size_t>(_end - __bss_start));
}

}  // namespace

bool ZeroDataPrefaulted() {
  return prefaulted;
}

}  // namespace kelvane
