#pragma once

// The JSON library's document for the usual shape of a small JSON text,
// built with the cursor instead of the library's parser, which spends most
// of its time on bookkeeping per byte. The configuration files are read at
// every start; this halves what their reading costs.
//
// The result is the document the library's parser builds: a repeated key
// keeps its first place and its last value, an integer is signed when it is
// written with a minus and unsigned otherwise. Anything else (a fraction or
// an exponent, an integer outside 64 bits, nesting deeper than `max_depth`,
// a byte order mark, any error) is declined, and the caller runs the
// library's parser, which gives the document or words the error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "nimbara-cli-sdk/common/json_cursor/json_cursor.h"

namespace nbsdk::json_cursor {
namespace detail {

template <class Json>
bool readTree(JSONCursor& in, Json& out, int depth, std::string& scratch) {
  const char c = in.Next();
  switch (c) {
    case '{':
      if (depth == 0) return false;
      out = Json::object();
      return ReadObject(in, scratch, [&](std::string_view key) {
        return readTree(in, out[std::string(key)], depth - 1, scratch);
      });
    case '[':
      if (depth == 0) return false;
      out = Json::array();
      return ReadArray(in, [&] {
        out.push_back(Json());
        return readTree(in, out.back(), depth - 1, scratch);
      });
    case '"': {
      std::string text;
      if (!in.ReadText(text)) return false;
      out = std::move(text);
      return true;
    }
    case 't':
    case 'f': {
      bool value = false;
      if (!in.ReadBoolean(value)) return false;
      out = value;
      return true;
    }
    case 'n':
      if (!in.ReadNull()) return false;
      out = nullptr;
      return true;
    default: {
      int64_t value = 0;
      if (c != '-' && (c < '0' || c > '9')) return false;
      if (!in.ReadInteger(value)) return false;
      if (c == '-') {
        out = typename Json::number_integer_t(value);
      } else {
        out = typename Json::number_unsigned_t(value);
      }
      return true;
    }
  }
}

}  // namespace detail

template <class Json>
std::optional<Json> QuickTree(std::string_view text, int max_depth) {
  std::string scratch;
  Json doc;
  if (!ReadWhole(text,
                 [&](JSONCursor& in) { return detail::readTree(in, doc, max_depth, scratch); }))
    return std::nullopt;
  return doc;
}

}  // namespace nbsdk::json_cursor
