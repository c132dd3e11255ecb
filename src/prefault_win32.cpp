/*
 * Reports false on every call, as nothing here maps data.
 */
#include "prefault.h"

namespace kelvane {

bool ZeroDataPrefaulted() {
  return false;
}

}  // namespace kelvane
