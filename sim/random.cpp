/*
 * Draws bytes from OpenSSL's generator and gives them out raw, as hexadecimal text or as a UUID;
 * both text forms start from the raw draw, so a generator failure reaches their callers as the
 * same exception.
 */
#include "sim/random.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace kelvane::sim {

std::string RandomBytes(std::size_t bytes) {
  std::string out(bytes, '\0');
  if (bytes > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(bytes)) != 1) {
    // Nothing sensible can be issued without randomness; this ends the process.
    throw std::runtime_error("the random number generator failed");
  }
  return out;
}

std::string RandomHex(std::size_t bytes) {
  static const char kDigits[] = "0123456789abcdef";
  const std::string raw = RandomBytes(bytes);
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : raw) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string RandomUUID() {
  std::string raw = RandomBytes(16);
  // The high half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10, the
  // variant: 0xff turns into 0x4f and 0xbf.
  raw[6] = static_cast<char>((static_cast<unsigned char>(raw[6]) & 0x0f) | 0x40);
  raw[8] = static_cast<char>((static_cast<unsigned char>(raw[8]) & 0x3f) | 0x80);
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    const auto c = static_cast<unsigned char>(raw[i]);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace kelvane::sim
