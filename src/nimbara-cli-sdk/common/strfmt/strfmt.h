#pragma once

// printf-style formatting with the verbs our output texts are written in:
// %s %v %d %q %t %x %X %o %f %g %e %T and %%, with the flags - + 0 # and
// blank, a width and a precision. Misuse never fails: like the formatter the
// host CLI's ecosystem uses, a wrong verb or a missing argument shows up in
// the text ("%!d(string=x)", "%!s(MISSING)") instead of crashing.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace nbsdk::strfmt {

// One formatting argument. Text-like values keep their bytes; structured
// values are rendered by the caller and passed as text (with their type name
// for %T when it matters).
class Arg {
 public:
  enum class Kind { Nil, String, Int, Uint, Float, Bool };

  Arg() : kind_(Kind::Nil), type_("<nil>") {}
  Arg(std::nullptr_t) : Arg() {}
  Arg(const char* s) : kind_(s ? Kind::String : Kind::Nil), str_(s ? s : ""), type_(s ? "string" : "<nil>") {}
  Arg(std::string_view s) : kind_(Kind::String), str_(s), type_("string") {}
  Arg(const std::string& s) : kind_(Kind::String), str_(s), type_("string") {}
  Arg(bool b) : kind_(Kind::Bool), b_(b), type_("bool") {}
  Arg(double f) : kind_(Kind::Float), f_(f), type_("float64") {}
  Arg(float f) : kind_(Kind::Float), f_(f), type_("float32") {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_signed_v<I>)
  Arg(I i) : kind_(Kind::Int), i_(i), type_(SignedName(sizeof(I))) {}
  template <class U>
    requires(std::is_integral_v<U> && !std::is_same_v<U, bool> && std::is_unsigned_v<U> &&
             !std::is_same_v<U, char>)
  Arg(U u) : kind_(Kind::Uint), u_(u), type_(UnsignedName(sizeof(U))) {}

  // A pre-rendered value of another type: %v and %s print the text, %T the name.
  static Arg Typed(std::string text, std::string type_name) {
    Arg a(std::string_view{text});
    a.type_ = std::move(type_name);
    return a;
  }

  Kind kind() const { return kind_; }
  const std::string& str() const { return str_; }
  int64_t i() const { return i_; }
  uint64_t u() const { return u_; }
  double f() const { return f_; }
  bool b() const { return b_; }
  const std::string& type_name() const { return type_; }

 private:
  static const char* SignedName(size_t n) {
    return n == 1 ? "int8" : n == 2 ? "int16" : n == 4 ? "int32" : "int64";
  }
  static const char* UnsignedName(size_t n) {
    return n == 1 ? "uint8" : n == 2 ? "uint16" : n == 4 ? "uint32" : "uint64";
  }

  Kind kind_;
  std::string str_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  bool b_ = false;
  std::string type_;
};

std::string Format(std::string_view format, std::span<const Arg> args);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  const Arg list[] = {Arg(args)..., Arg()};  // the extra element keeps the array non-empty
  return Format(format, std::span<const Arg>(list, sizeof...(A)));
}

// The %v text of a single value.
std::string ToText(const Arg& a);

// Go-style double-quoted string with escapes (the %q verb).
std::string Quote(std::string_view s);

}  // namespace nbsdk::strfmt
