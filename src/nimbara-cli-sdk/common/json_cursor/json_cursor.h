#pragma once

// A cursor over one JSON text for the quick readers: of list replies (the
// record reader), of translation bundles and of configuration files. It
// reads the common shapes straight from the bytes and declines everything
// else; its callers then hand the text to the JSON library, which decides.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/bytescan/bytescan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nbsdk::json_cursor {
namespace detail {

// The bytes that end a plain run in a text: the quote, the backslash,
// controls (not allowed raw) and the bytes of multi-byte characters (checked
// one character at a time).
using TextStops = bytescan::StopSet<'"', '\\'>;

// The first stop byte at or after `p`, or `end`.
inline const char* plainRunEnd(const char* p, const char* end) {
  return bytescan::FirstStop<TextStops>(p, end);
}

// Whether the `n` bytes at `a` and `b` are the same: short texts are
// compared a word at a time, the last word overlapping the one before,
// without a call.
inline bool sameBytes(const char* a, const char* b, std::size_t n) {
  if (n < 8) {
    if (n < 4) {
      for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
      return true;
    }
    uint32_t x[2];
    uint32_t y[2];
    std::memcpy(&x[0], a, 4);
    std::memcpy(&x[1], a + n - 4, 4);
    std::memcpy(&y[0], b, 4);
    std::memcpy(&y[1], b + n - 4, 4);
    return x[0] == y[0] && x[1] == y[1];
  }
  const auto word = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  for (std::size_t i = 0; i + 8 < n; i += 8)
    if (word(a + i) != word(b + i)) return false;
  return word(a + n - 8) == word(b + n - 8);
}

}  // namespace detail

// A key that records are read by, kept with its quotes as well so that a
// short one is compared with the text at the cursor in one step.
class Key {
 public:
  explicit Key(std::string_view text) : text_(text) {
    const std::size_t n = text.size();
    if (n + 2 <= sizeof(quoted_)) {
      quoted_[0] = '"';
      std::memcpy(quoted_ + 1, text.data(), n);
      quoted_[n + 1] = '"';
      mask_ = (1u << (n + 2)) - 1;
    }
  }
  std::string_view Text() const { return text_; }

 private:
  friend class JSONCursor;
  std::string_view text_;
  char quoted_[16] = {};
  // The bytes of `quoted_` that count; none for a key too long for it.
  uint32_t mask_ = 0;
};

// The cursor over one JSON text. Each method returns false when the text
// leaves the quick path; the position is then meaningless.
class JSONCursor {
 public:
  explicit JSONCursor(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // How many bytes are behind the cursor.
  std::size_t Offset() const { return static_cast<std::size_t>(p_ - begin_); }

  // After a method returned false: whether more bytes after the end could
  // have let it go on. No check looks further ahead than a few bytes from
  // where the cursor stops, so a text that only stops because it was cut
  // short always stops this close to its end; a wrong byte this close to the
  // end is taken for one too, and its reader simply tries again with more.
  bool NearEnd() const { return end_ - p_ <= kLookahead; }

  // Skips blanks; returns the next byte, or '\0' at the end. Called before
  // every token, so kept inline.
  [[gnu::always_inline]] char Next() {
    // Most tokens follow the last without a blank.
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return *p_;
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    return p_ == end_ ? '\0' : *p_;
  }
  [[gnu::always_inline]] bool Take(char c) {
    if (Next() != c || p_ == end_) return false;
    ++p_;
    return true;
  }

  // At a '"': reads a text, escapes resolved, into `out` (replacing it).
  // A plain text is found whole by one scan; one that is what `out` already
  // holds is not copied again. The record reader reuses one record for a
  // whole list, and a listing's records mostly repeat the one before in
  // most fields: a copy into a string costs several times the comparison.
  bool ReadText(std::string& out) {
    if (p_ != end_ && *p_ == '"') {
      const char* const run = p_ + 1;
      const char* const stop = detail::plainRunEnd(run, end_);
      if (stop != end_ && *stop == '"') {
        const auto n = static_cast<std::size_t>(stop - run);
        if (out.size() != n || !detail::sameBytes(out.data(), run, n)) out.assign(run, n);
        p_ = stop + 1;
        return true;
      }
    }
    return readEscapedText(out);
  }
  // The same for a key, which is only compared: a plain one is not copied.
  // `out` views the input, or `scratch` when the key holds escapes.
  bool ReadKey(std::string_view& out, std::string& scratch);
  // At a '"': takes the text if it is exactly `key` (plain, without
  // escapes), and returns whether it did; otherwise the cursor stays.
  [[gnu::always_inline]] bool TakeKey(const Key& key) {
    const std::size_t n = key.text_.size();
    if (static_cast<std::size_t>(end_ - p_) < n + 2) return false;
#if defined(__SSE2__)
    if (key.mask_ != 0 && end_ - p_ >= 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key.quoted_));
      const auto same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, want)));
      if ((same & key.mask_) != key.mask_) return false;
      p_ += n + 2;
      return true;
    }
#endif
    if (p_[n + 1] != '"') return false;
    // Keys are a few bytes long: a loop here beats a call to memcmp.
    const char* q = p_ + 1;
    for (std::size_t i = 0; i < n; ++i)
      if (q[i] != key.text_[i]) return false;
    p_ += n + 2;
    return true;
  }
  // At a digit or '-': an integer that fits in 64 bits, with no fraction or
  // exponent.
  bool ReadInteger(int64_t& out);
  bool ReadBoolean(bool& out);
  bool ReadNull();
  // Any value, checked and dropped. `depth` is how many arrays and objects
  // enclose it: a value nested deeper than the full decoder accepts is
  // declined.
  bool SkipValue(int depth);

 private:
  static constexpr std::ptrdiff_t kLookahead = 8;

  bool readEscapedText(std::string& out);
  template <bool Keep>
  bool text(std::string* out);
  bool literal(std::string_view word);
  bool number();
  bool skip(int depth);

  const char* begin_;
  const char* p_;
  const char* end_;
};

// The quick readers give the answer the JSON library gives, or decline and
// let the library decide. These walk the text as the library does; what the
// library then keeps is each reader's to copy, and its tests' to hold it to
// (the configuration tree and the records have fuzz targets that compare
// them with the library): a repeated key keeps its first place and its last
// value (a reader that assigns each member as it comes gets that for free),
// an object's keys are visited in byte order (a reader choosing among
// several keys chooses as that order would), and only blanks may follow the
// value.

// An object at the cursor: `member(key)` reads each member's value, in the
// order written, and returns whether it could. A key with escapes is
// resolved into `scratch`, which the next key may overwrite.
template <class Member>
bool ReadObject(JSONCursor& in, std::string& scratch, Member&& member) {
  if (!in.Take('{')) return false;
  if (in.Take('}')) return true;
  std::string_view key;
  do {
    if (in.Next() != '"' || !in.ReadKey(key, scratch) || !in.Take(':') || !member(key))
      return false;
  } while (in.Take(','));
  return in.Take('}');
}

// An array at the cursor: `element()` reads each element and returns
// whether it could.
template <class Element>
bool ReadArray(JSONCursor& in, Element&& element) {
  if (!in.Take('[')) return false;
  if (in.Take(']')) return true;
  do {
    if (!element()) return false;
  } while (in.Take(','));
  return in.Take(']');
}

// The whole of `text` as one value, read by `read(cursor)`, which returns
// whether it could; blanks may follow it, nothing else.
template <class Read>
bool ReadWhole(std::string_view text, Read&& read) {
  JSONCursor in(text);
  if (!read(in)) return false;
  in.Next();
  return in.Offset() == text.size();
}

}  // namespace nbsdk::json_cursor
