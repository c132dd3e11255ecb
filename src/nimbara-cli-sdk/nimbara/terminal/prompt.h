#pragma once

// One question on the console, its answer converted into the caller's
// variable. Free text, yes/no, numbers and a pick from a list; hidden input
// for passwords; a shown default; required answers; validation; and either
// asking again after a bad answer or giving up at once.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/nimbara/terminal/streams.h"

namespace nbsdk::terminal {

inline const Error ErrInputEmpty("input is empty");
inline const Error ErrInputNotNumber("input is not a number");
inline const Error ErrInputNotFloatNumber("input is not a floating point number");
inline const Error ErrInputNotBool("input must be 'y', 'n', 'yes' or 'no'");
inline const Error ErrInputOutOfRange("input is out of range");

struct PromptOptions {
  bool Required = false;     // an empty answer is not accepted
  bool HideInput = false;    // the answer is not echoed
  bool HideDefault = false;  // the variable's current value is not shown
  bool NoLoop = false;       // a bad or missing answer fails instead of asking again
  std::function<MaybeError(const std::string&)> ValidateFunc = nullptr;
};

namespace detail {

// The variable types an answer can be stored into.
template <class T>
inline constexpr bool isAnswerType =
    std::is_same_v<T, bool> || std::is_same_v<T, signed char> || std::is_same_v<T, short> ||
    std::is_same_v<T, int> || std::is_same_v<T, long> || std::is_same_v<T, long long> ||
    std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short> ||
    std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long> ||
    std::is_same_v<T, unsigned long long> || std::is_same_v<T, float> ||
    std::is_same_v<T, double> || std::is_same_v<T, std::string>;

std::string demangledName(const std::type_info& type);

// The name a destination error shows for T.
template <class T>
std::string typeName() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T> && isAnswerType<T>) {
    std::string name = std::is_signed_v<T> ? "int" : "uint";
    name += std::to_string(8 * sizeof(T));
    return name;
  } else if constexpr (std::is_same_v<T, float>) {
    return "float32";
  } else if constexpr (std::is_same_v<T, double>) {
    return "float64";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, std::any>) {
    return "any";
  } else if constexpr (std::is_pointer_v<T>) {
    std::string name = "*";
    name += typeName<std::remove_pointer_t<T>>();
    return name;
  } else {
    return demangledName(typeid(T));
  }
}

}  // namespace detail

// Where an answer goes: a pointer to a variable of an answer type, or to a
// std::any holding a value of one. The variable's value when the prompt starts
// is the default. Anything else is accepted here and refused by Resolve with a
// message naming what was passed.
class Destination {
 public:
  using Target = std::variant<bool*, signed char*, short*, int*, long*, long long*, unsigned char*,
                              unsigned short*, unsigned int*, unsigned long*, unsigned long long*,
                              float*, double*, std::string*, std::any*>;

  template <class T>
  Destination(T* variable) : typeName_(detail::typeName<T*>()) {  // NOLINT: implicit by design
    if constexpr (detail::isAnswerType<T> || std::is_same_v<T, std::any>) {
      target_ = variable;
      problem_ = variable ? Problem::None : Problem::Nil;
    } else {
      problem_ = Problem::UnknownType;
    }
  }
  Destination(std::nullptr_t) : problem_(Problem::Nil), typeName_("nil") {}  // NOLINT
  template <class T>
  requires(!std::is_pointer_v<std::decay_t<T>> && !std::is_null_pointer_v<std::decay_t<T>> &&
           !std::is_same_v<std::decay_t<T>, Destination>)
      Destination(const T&)  // NOLINT: implicit by design
      : problem_(Problem::NotReference), typeName_(detail::typeName<std::decay_t<T>>()) {}

  // The destination test for a single answer; none when the answer can be stored.
  friend MaybeError checkDestionation(const Destination& destination);
  // Converts the answer and stores it; on error the variable is unchanged.
  MaybeError Store(const std::string& answer) const;
  // The text variable behind the destination, when that is what it is.
  std::string* Text() const;
  bool IsNil() const { return problem_ == Problem::Nil; }
  const Target& Variable() const { return target_; }
  const std::string& TypeName() const { return typeName_; }

 private:
  enum class Problem { None, NotReference, Nil, UnknownType };
  Target target_ = static_cast<bool*>(nullptr);
  Problem problem_ = Problem::None;
  std::string typeName_;
};

MaybeError checkDestionation(const Destination& destination);

class Prompt {
 public:
  // `reader` and `writer` must outlive the prompt.
  Prompt(std::string message, std::vector<std::string> choices, PromptOptions options,
         std::shared_ptr<Input> reader, std::ostream& writer);

  // Asks until an acceptable answer (or once, with NoLoop) and stores it. A
  // prompt with choices stores the chosen text into a std::string.
  MaybeError Resolve(const Destination& destination);

 private:
  MaybeError resolveSingle(const Destination& destination);
  MaybeError resolveChoice(const Destination& destination);
  std::string singleQuestion(const Destination& destination) const;
  Result<std::string> readAnswer(const std::string& question);

  std::string message;
  std::vector<std::string> choices;
  PromptOptions options;
  std::shared_ptr<Input> Reader;
  std::ostream* Writer;
};

// Reads one line, without the line feed and with surrounding white space
// removed. A read error, the end of the input included, drops the partial
// line; a line longer than MaxAnswerLineBytes is ErrInputTooLong, and the
// rest of it is left unread. Bytes read past the line feed are kept in `in`
// for the next line.
Result<std::string> ReadLine(Input& in);

}  // namespace nbsdk::terminal
