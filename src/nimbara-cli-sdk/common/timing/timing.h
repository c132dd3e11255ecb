#pragma once

// The wall clock and pauses, taken from the operating system itself.
//
// The 32-bit Windows build counts seconds in 64 bits (its C runtime's time
// functions are the 64-bit ones), but the threads library that its C++
// runtime was built against counts them in 32: the runtime's
// system_clock::now() wraps to 1901 in January 2038 there, and
// this_thread::sleep_for hands that library a time it reads wrongly (a
// quarter-second pause becomes none). Code of ours on Windows reads the clock
// and pauses only through here; the build refuses an object file that calls
// those parts of the runtime (cmake/check_time_symbols.cmake).

#include <chrono>
#include <cstdint>

namespace nbsdk::timing {

using TimePoint = std::chrono::system_clock::time_point;

// The current UTC time.
TimePoint Now();

// Now() in whole seconds since 1970-01-01T00:00:00Z.
int64_t UnixSeconds();

// Waits at least `d`; nothing for a duration of zero or less.
void SleepFor(std::chrono::nanoseconds d);

}  // namespace nbsdk::timing
