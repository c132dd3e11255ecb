#pragma once

// The first byte of a set in a run of text, found sixteen bytes at a time
// where the processor can. The JSON readers look for the end of a plain
// string run; the table looks for a byte it cannot show as it is. Both are
// on the hot path of a listing.
//
// Every set holds the controls below 0x20 and the bytes from 0x80 (the bytes
// of multi-byte characters, which the callers check a character at a time),
// plus a few printable ASCII bytes of its own.

#include <array>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nbsdk::bytescan {

// Controls, bytes from 0x80 and `Extra`.
template <unsigned char... Extra>
struct StopSet {
  static_assert(((Extra >= 0x20 && Extra < 0x80) && ...), "controls and 0x80 up are always in");

  static constexpr bool Has(unsigned char b) {
    return b < 0x20 || b >= 0x80 || ((b == Extra) || ...);
  }

  static constexpr std::array<bool, 256> kTable = [] {
    std::array<bool, 256> table{};
    for (std::size_t b = 0; b < 256; ++b) table[b] = Has(static_cast<unsigned char>(b));
    return table;
  }();

#if defined(__SSE2__)
  // The sign bit of each byte of `v` that is in the set.
  static unsigned Mask(__m128i v) {
    // A byte is a control when the unsigned minimum with 0x1F is the byte.
    __m128i found = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    ((found = _mm_or_si128(found, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Extra))))),
     ...);
    // The sign bits of `v` itself are the bytes from 0x80.
    return static_cast<unsigned>(_mm_movemask_epi8(found) | _mm_movemask_epi8(v));
  }
#endif
};

// How a scan tests its bytes. kBest tests sixteen at a time where the build
// has SSE2 and one at a time otherwise; the 32-bit Windows build has no
// SSE2, so kBytes is what it runs, and tests force it on any machine. (Eight
// at a time in a 64-bit word was measured too: it saved nothing over single
// bytes, with SSE2 or without.)
enum class Path { kBest, kBytes };

// The first byte of `Stops` in [p, end), or `end`. A run that does not end
// on a whole block of sixteen is finished by one more test of its last
// sixteen bytes, overlapping bytes already found plain, rather than by a
// loop over single bytes; a run shorter than a block is tested a byte at a
// time, since a block would reach past its end.
// Inlined: a listing scans each of its cells and JSON texts, most of them a
// few bytes long, and a call costs as much as their scan.
template <class Stops, Path kPath = Path::kBest>
[[gnu::always_inline]] inline const char* FirstStop(const char* p, const char* end) {
#if defined(__SSE2__)
  if constexpr (kPath == Path::kBest) {
    const auto mask = [](const char* at) {
      return Stops::Mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    };
    if (end - p >= 16) {
      for (; end - p >= 16; p += 16)
        if (const unsigned found = mask(p)) return p + __builtin_ctz(found);
      if (p == end) return end;
      // The bytes before `p` were found plain, so their bits are clear.
      const unsigned found = mask(end - 16);
      return found != 0 ? end - 16 + __builtin_ctz(found) : end;
    }
  }
#endif
  while (p != end && !Stops::kTable[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Whether no byte of `text` is in `Stops`.
template <class Stops, Path kPath = Path::kBest>
[[gnu::always_inline]] inline bool NoStop(std::string_view text) {
  const char* const end = text.data() + text.size();
  return FirstStop<Stops, kPath>(text.data(), end) == end;
}

}  // namespace nbsdk::bytescan
