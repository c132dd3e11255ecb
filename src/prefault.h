#pragma once

namespace kelvane {

// Whether the process's zero-initialised data was brought into memory in one
// step at load, before the static initialisers ran. False where the system
// has no such step (Linux before 5.14, Windows): the data then comes in a
// page at a time, as it is first touched.
bool ZeroDataPrefaulted();

}  // namespace kelvane
