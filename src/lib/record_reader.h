#pragma once

// A quick reader for the common shape of a list reply: a JSON array of flat
// records whose fields are texts, integers, booleans and lists of texts.
//
// A hundred thousand workers are some 30 MB of JSON. Decoded through a
// general JSON library, one element at a time, they took about a second;
// the library's tokenizer alone took a quarter of it. This reader decodes
// the bytes straight into the records and is several times faster.
//
// It never decides anything on its own that the full decoder would decide
// differently: it accepts only well-formed JSON whose every known field has
// the expected type, and declines everything else (a syntax error, a wrong
// type, a number that does not fit, a byte order mark, a lone surrogate,
// very deep nesting). The caller then decodes the same bytes with the full
// decoder, which gives the result or the error text it always gave.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "nimbara-cli-sdk/common/json_cursor/json_cursor.h"

namespace kelvane::lib {

// The cursor itself belongs to the SDK, whose configuration files it also reads.
using JSONCursor = nbsdk::json_cursor::JSONCursor;

namespace record_reader {

// One field's target; `ReadValue` fills it from the value at the cursor.
inline bool ReadValue(JSONCursor& in, std::string& field) {
  if (in.Next() == 'n') {
    field.clear();
    return in.ReadNull();
  }
  return in.Next() == '"' && in.ReadText(field);
}
inline bool ReadValue(JSONCursor& in, int64_t& field) {
  const char c = in.Next();
  if (c == 'n') {
    field = 0;
    return in.ReadNull();
  }
  return (c == '-' || (c >= '0' && c <= '9')) && in.ReadInteger(field);
}
inline bool ReadValue(JSONCursor& in, bool& field) {
  if (in.Next() == 'n') {
    field = false;
    return in.ReadNull();
  }
  return in.ReadBoolean(field);
}
inline bool ReadValue(JSONCursor& in, std::vector<std::string>& field) {
  if (in.Next() == 'n') {
    field.clear();
    return in.ReadNull();
  }
  if (!in.Take('[')) return false;
  field.clear();
  if (in.Take(']')) return true;
  do {
    field.emplace_back();
    if (!ReadValue(in, field.back())) return false;
  } while (in.Take(','));
  return in.Take(']');
}

// The most fields a record type may have.
inline constexpr std::size_t kMaxFields = 32;

// The keys of a record type, in the order its VisitFields names them.
template <class T>
const std::vector<nbsdk::json_cursor::Key>& Keys() {
  static const std::vector<nbsdk::json_cursor::Key> keys = [] {
    std::vector<nbsdk::json_cursor::Key> names;
    T probe{};
    VisitFields(probe, [&](const char* key, auto&) { names.emplace_back(key); });
    // Fields past the readers' table would never be read.
    if (names.size() > kMaxFields) std::abort();
    return names;
  }();
  return keys;
}

// The fields of one record, by number, each with the reader for its type:
// found with one visit per record, where a visit per field would test every
// field in turn to reach one.
template <class T>
class FieldTable {
 public:
  explicit FieldTable(T& record) {
    VisitFields(record, [&](const char*, auto& field) {
      using Type = std::remove_reference_t<decltype(field)>;
      fields_[count_++] = Field{&field, &readInto<Type>, &resetField<Type>};
    });
  }

  // Reads the value at the cursor into the field numbered `index`.
  bool Read(JSONCursor& in, std::size_t index) const {
    return index < count_ && fields_[index].read(in, fields_[index].target);
  }
  // Sets the fields whose bit in `seen` is clear to their zero value.
  void ResetUnseen(uint32_t seen) const {
    // Records mostly name every field.
    if (seen == (count_ == kMaxFields ? ~uint32_t{0} : (uint32_t{1} << count_) - 1)) return;
    for (std::size_t f = 0; f < count_; ++f)
      if (((seen >> f) & 1U) == 0) fields_[f].reset(fields_[f].target);
  }

 private:
  template <class Field>
  static bool readInto(JSONCursor& in, void* field) {
    return ReadValue(in, *static_cast<Field*>(field));
  }
  template <class Field>
  static void resetField(void* field) {
    if constexpr (std::is_arithmetic_v<Field>) {
      *static_cast<Field*>(field) = Field{};
    } else {
      static_cast<Field*>(field)->clear();
    }
  }

  struct Field {
    void* target;
    bool (*read)(JSONCursor&, void*);
    void (*reset)(void*);
  };
  std::array<Field, kMaxFields> fields_{};
  std::size_t count_ = 0;
};

// One element into the record of `fields`: an object (keys not listed are
// skipped; the last of repeated keys wins, as in the full decoder; fields it
// does not name are zero) or null, the zero record. The record may hold the
// element before: a field read again is overwritten, and a text that did
// not change is not copied again. A reader of many elements into one record
// makes its table of fields once.
template <class T>
bool ReadFields(JSONCursor& in, const FieldTable<T>& fields, std::string& key) {
  if (in.Next() == 'n') {
    fields.ResetUnseen(0);
    return in.ReadNull();
  }
  if (!in.Take('{')) return false;
  uint32_t seen = 0;
  if (in.Take('}')) {
    fields.ResetUnseen(seen);
    return true;
  }
  const std::vector<nbsdk::json_cursor::Key>& keys = Keys<T>();
  // Services write their keys in one order; guessing that the next key is
  // the one after the last makes the lookup a single comparison.
  std::size_t guess = 0;
  do {
    if (in.Next() != '"') return false;
    std::size_t index = keys.size();
    if (guess < keys.size() && in.TakeKey(keys[guess])) {
      index = guess;
      if (!in.Take(':')) return false;
    } else {
      std::string_view name;
      if (!in.ReadKey(name, key) || !in.Take(':')) return false;
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (keys[k].Text() == name) {
          index = k;
          break;
        }
      }
    }
    if (index == keys.size()) {
      if (!in.SkipValue(2)) return false;
    } else {
      if (!fields.Read(in, index)) return false;
      seen |= uint32_t{1} << index;
      guess = index + 1;
    }
  } while (in.Take(','));
  if (!in.Take('}')) return false;
  fields.ResetUnseen(seen);
  return true;
}

// One element into `record`, as ReadFields.
template <class T>
bool ReadRecord(JSONCursor& in, T& record, std::string& key) {
  return ReadFields(in, FieldTable<T>(record), key);
}

}  // namespace record_reader

// Decodes `text`, a JSON array of T records or null, into `out`. Returns
// false, with `out` unspecified, when the text is for the full decoder. What
// follows the array is not looked at, as with the full decoder.
template <class T>
bool ReadRecordList(std::string_view text, std::vector<T>& out) {
  out.clear();
  JSONCursor in(text);
  if (in.Next() == 'n') return in.ReadNull();
  std::string key;
  std::size_t start = 0;
  return nbsdk::json_cursor::ReadArray(in, [&] {
    if (out.empty()) start = in.Offset();
    out.emplace_back();
    if (!record_reader::ReadRecord(in, out.back(), key)) return false;
    if (out.size() == 1) {
      // Elements of one list are about the same size: room for as many as
      // the first one's size suggests spares moving every record as the
      // list grows. Only elements of a realistic size are counted on, so a
      // list of tiny elements cannot reserve far more than it fills.
      constexpr std::size_t kSmallestCounted = 64;
      const std::size_t first = std::max(in.Offset() - start, kSmallestCounted);
      out.reserve(text.size() / first + text.size() / first / 8 + 1);
    }
    return true;
  });
}

}  // namespace kelvane::lib
