#pragma once

// How deep JSON from outside may nest: service and token replies, tokens,
// the update listing, the host's files and the plug-in's settings.
//
// The JSON library follows arrays and objects to any depth and spends some
// tens of bytes on every level it enters, so a reply made only of "[" costs
// dozens of times its size in memory. Nothing we read nests more than a few
// levels. Every decoder of outside input parses through the guard below,
// which stops the parse at the bracket that goes too deep and reports it as
// the library reports a syntax error there: each decoder answers with the
// error it gives any malformed document.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace nbsdk::json_depth {

// The deepest nesting accepted; a value inside one array is at depth 1.
// Records, host files and the listing stay under ten.
inline constexpr int kMaxDepth = 64;

// The library's syntax error for the bracket in `text` that first goes past
// kMaxDepth. Everything before that bracket must have been parsed already,
// as a guard that stopped there has.
nlohmann::json::parse_error TooDeep(std::string_view text);

// A parser event handler that passes every event on to `inner` and stops the
// parse, through inner's parse_error, at the bracket that goes past
// kMaxDepth. `text` is the parsed text, for the error's position.
template <class Json, class Sax>
class Guard {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  Guard(Sax& inner, std::string_view text) : inner_(inner), text_(text) {}

  bool null() { return inner_.null(); }
  bool boolean(bool b) { return inner_.boolean(b); }
  bool number_integer(number_integer_t n) { return inner_.number_integer(n); }
  bool number_unsigned(number_unsigned_t n) { return inner_.number_unsigned(n); }
  bool number_float(number_float_t n, const string_t& s) { return inner_.number_float(n, s); }
  bool string(string_t& s) { return inner_.string(s); }
  bool binary(binary_t& b) { return inner_.binary(b); }
  bool start_object(std::size_t n) { return enter('{') && inner_.start_object(n); }
  bool key(string_t& k) { return inner_.key(k); }
  bool end_object() {
    --depth_;
    return inner_.end_object();
  }
  bool start_array(std::size_t n) { return enter('[') && inner_.start_array(n); }
  bool end_array() {
    --depth_;
    return inner_.end_array();
  }
  // The exception's own type is passed on: a handler that throws it must not
  // throw a copy of its base.
  template <class Exception>
  bool parse_error(std::size_t at, const std::string& token, const Exception& error) {
    return inner_.parse_error(at, token, error);
  }

 private:
  bool enter(char bracket) {
    if (++depth_ <= kMaxDepth) return true;
    const nlohmann::json::parse_error error = TooDeep(text_);
    inner_.parse_error(error.byte, std::string(1, bracket), error);
    return false;
  }

  Sax& inner_;
  std::string_view text_;
  int depth_ = 0;
};

// Json::parse(text, nullptr, allow_exceptions) with the guard: the document,
// or the library's parse_error (thrown, or a discarded value when
// `allow_exceptions` is false). Unless `strict`, only the first value is
// read and what follows it is not looked at.
template <class Json>
Json Parse(std::string_view text, bool allow_exceptions = true, bool strict = true) {
  Json doc;
  // The library's own document builder, so that the document is the one
  // its parse function builds.
  nlohmann::detail::json_sax_dom_parser<Json> builder(doc, allow_exceptions);
  Guard<Json, decltype(builder)> guard(builder, text);
  Json::sax_parse(text, &guard, Json::input_format_t::json, strict);
  if (builder.is_errored()) return Json(Json::value_t::discarded);
  return doc;
}

}  // namespace nbsdk::json_depth
