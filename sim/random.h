#pragma once

// Random identifiers for ids, tokens and keys. Safe to call from any thread.

#include <cstddef>
#include <string>

namespace kelvane::sim {

// `bytes` random bytes from the operating system's generator.
std::string RandomBytes(std::size_t bytes);
// Lower-case hexadecimal of `bytes` random bytes.
std::string RandomHex(std::size_t bytes);
// A version-4 UUID in its usual text form.
std::string RandomUUID();

}  // namespace kelvane::sim
