#pragma once

// The first byte of a set in a run of text, found a word at a time. The
// JSON readers look for the end of a plain string run; the table looks for a
// byte it cannot show as it is. Both are on the hot path of a listing, and
// most runs are a few words long.
//
// Every set holds the controls below 0x20 and the bytes from 0x80 (the bytes
// of multi-byte characters, which the callers check a character at a time),
// plus a few printable ASCII bytes of its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nbsdk::bytescan {
namespace detail {

inline constexpr uint64_t kOnes = 0x0101010101010101;
inline constexpr uint64_t kHighs = 0x8080808080808080;

// The high bit of each zero byte of `w`, and maybe of a byte after one.
constexpr uint64_t zeroBytes(uint64_t w) {
  return (w - kOnes) & ~w & kHighs;
}

}  // namespace detail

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
  // 0xFF in each byte of `v` that is one of `Extra`.
  static __m128i Extras(__m128i v) {
    __m128i found = _mm_setzero_si128();
    ((found = _mm_or_si128(found, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Extra))))),
     ...);
    return found;
  }
#endif
  // The high bit of each byte of `w` that is one of `Extra`, and maybe of a
  // byte after one.
  static constexpr uint64_t Extras(uint64_t w) {
    return (detail::zeroBytes(w ^ (detail::kOnes * Extra)) | ... | 0);
  }
};

// How a scan tests its bytes. kBest is sixteen at a time where the build has
// SSE2, otherwise eight: the 32-bit Windows build has no SSE2, so kWords is
// what it runs, and tests force it on any machine. kBytes is the reference.
enum class Path { kBest, kWords, kBytes };

// The first byte of `Stops` in [p, end), or `end`.
//
// Sixteen bytes are tested exactly. Eight are tested for "none of these can
// be a stop": a borrow in the test may also flag a plain byte after a stop,
// never miss one, so a flagged word is decided a byte at a time. A run that
// does not end on a whole block is finished by one more test of the last
// block, overlapping bytes already found plain, rather than by a loop over
// single bytes.
template <class Stops, Path kPath = Path::kBest>
const char* FirstStop(const char* p, const char* end) {
  const char* const begin = p;
#if defined(__SSE2__)
  if constexpr (kPath == Path::kBest) {
    const auto stops = [](const char* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      // A byte is a control when the unsigned minimum with 0x1F is the byte.
      const __m128i last_control = _mm_set1_epi8(0x1F);
      const __m128i found =
          _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, last_control), v), Stops::Extras(v));
      // The sign bits are the bytes from 0x80.
      return static_cast<unsigned>(_mm_movemask_epi8(found) | _mm_movemask_epi8(v));
    };
    if (end - begin >= 16) {
      for (; end - p >= 16; p += 16)
        if (const unsigned mask = stops(p)) return p + __builtin_ctz(mask);
      if (p == end) return end;
      // The bytes before `p` were found plain, so their bits are clear.
      const unsigned mask = stops(end - 16);
      return mask != 0 ? end - 16 + __builtin_ctz(mask) : end;
    }
  }
#endif
  if constexpr (kPath != Path::kBytes) {
    using detail::kHighs;
    using detail::kOnes;
    const auto mayStop = [](const char* at) {
      uint64_t w;
      std::memcpy(&w, at, 8);
      // From 0x80; below 0x20; one of the set's own.
      return ((w & kHighs) | ((w - kOnes * 0x20) & ~w & kHighs) | Stops::Extras(w)) != 0;
    };
    if (end - begin >= 8) {
      while (end - p >= 8 && !mayStop(p)) p += 8;
      if (p == end || (end - p < 8 && !mayStop(end - 8))) return end;
    }
  }
  while (p != end && !Stops::kTable[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Whether no byte of `text` is in `Stops`.
template <class Stops, Path kPath = Path::kBest>
bool NoStop(std::string_view text) {
  const char* const end = text.data() + text.size();
  return FirstStop<Stops, kPath>(text.data(), end) == end;
}

}  // namespace nbsdk::bytescan
