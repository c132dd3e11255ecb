/*
 * Asks the user a question and stores the typed answer in a variable of one of several types.
 * Resolve picks a free-form question or a numbered choice; both loop over readAnswer, which writes
 * the question, flushes and reads one line. Free-form answers go through the optional validator
 * and then Destination::Store, which parses them by the variable's type, while a choice writes the
 * chosen text itself. Errors either end the call, with NoLoop, or are shown before the question is
 * repeated.
 */
#include "nimbara-cli-sdk/nimbara/terminal/prompt.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>

#include <cstdlib>
#endif

#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/nimbara/terminal/console.h"

namespace nbsdk::terminal {

namespace detail {

// Falls back to the raw type name when demangling is unavailable or fails.
std::string demangledName(const std::type_info& type) {
#if __has_include(<cxxabi.h>)
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status == 0 && name) {
    std::string out(name);
    // __cxa_demangle allocates the name with malloc, so it is copied and then released with free.
    std::free(name);
    return out;
  }
  std::free(name);
#endif
  return type.name();
}

}  // namespace detail

namespace {

using AnswerTypes =
    std::tuple<bool, signed char, short, int, long, long long, unsigned char, unsigned short,
               unsigned int, unsigned long, unsigned long long, float, double, std::string>;

// any_cast on a pointer gives null unless the type matches exactly, so an any holding a short is
// not taken for an int. f receives a reference to the value inside the any and can change it in
// place.
template <class T, class F>
bool visitIfHeld(std::any& a, F& f) {
  if (auto* held = std::any_cast<T>(&a)) {
    f(*held);
    return true;
  }
  return false;
}

// Without a lambda inside the fold: clang 14 crashes on that form.
template <class F, class... T>
bool visitAnyOf(std::any& a, F& f, std::tuple<T...>*) {
  // The fold stops at the first match, and an any holds a single type, so f runs at most once.
  return (visitIfHeld<T>(a, f) || ...);
}

// Calls f with the value `a` holds when it is of an answer type; false when not.
template <class F>
bool visitHeld(std::any& a, F&& f) {
  return visitAnyOf(a, f, static_cast<AnswerTypes*>(nullptr));
}

std::string heldTypeName(const std::any& a) {
  if (!a.has_value()) return "<nil>";
  return detail::demangledName(a.type());
}

// Leading and trailing white space, Unicode's included, as the terminal or a
// pasted answer may bring it.
bool isSpaceRune(std::string_view s) {
  static constexpr std::string_view spaces[] = {"\t",           "\n",           "\v",
                                                "\f",           "\r",           " ",
                                                "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80",
                                                "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82",
                                                "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85",
                                                "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
                                                "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
                                                "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f",
                                                "\xe3\x80\x80"};
  for (auto sp : spaces) {
    if (s == sp) return true;
  }
  return false;
}

// Strips one white-space character at a time from either end, trying lengths of 1 to 3 bytes
// because no listed character is longer. A no-break space, "5" and a carriage return come out as
// "5".
std::string trimSpace(std::string_view s) {
  auto leading = [&] {
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (isSpaceRune(s.substr(0, n))) return n;
    }
    return size_t{0};
  };
  auto trailing = [&] {
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (isSpaceRune(s.substr(s.size() - n))) return n;
    }
    return size_t{0};
  };
  for (size_t n; (n = leading()) > 0;) s.remove_prefix(n);
  for (size_t n; (n = trailing()) > 0;) s.remove_suffix(n);
  return std::string(s);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A 64-bit decimal integer with an optional sign.
std::optional<int64_t> parseInt(std::string_view s) {
  // from_chars takes no leading plus, so it is removed here. A minus is then no longer accepted as
  // a sign, which refuses "+-5".
  bool plus = !s.empty() && s[0] == '+';
  if (plus) s.remove_prefix(1);
  size_t first = !plus && !s.empty() && s[0] == '-' ? 1 : 0;
  if (s.size() <= first || !isDigit(s[first])) return std::nullopt;
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up: "12a" stops at the "a" and is refused. A value beyond 64 bits
  // also ends here, as an error from from_chars.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Takes no sign at all, so "+5" is refused here although parseInt accepts it.
std::optional<uint64_t> parseUint(std::string_view s) {
  if (s.empty() || !isDigit(s[0])) return std::nullopt;
  uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> parseFloat(std::string_view s) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    // Without this check "+-1" would be read as -1.
    if (!s.empty() && s[0] == '-') return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Parses the answer by the type of `out`, which is written only on success, so a refused answer
// leaves the caller's value as it was. Letter case is ignored for yes and no, and a string is
// taken as it is.
template <class T>
MaybeError convert(const std::string& answer, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    std::string lower = answer;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "y" || lower == "yes") {
      out = true;
    } else if (lower == "n" || lower == "no") {
      out = false;
    } else {
      return ErrInputNotBool;
    }
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    auto v = parseInt(answer);
    if (!v) return ErrInputNotNumber;
    // A number the variable cannot hold is refused rather than cut down.
    if constexpr (sizeof(T) < sizeof(int64_t)) {
      // For a 16-bit variable 40000 parses but exceeds 32767, so it is out of range rather than
      // not a number. 64-bit types need no such test, as the parser already keeps to their limits.
      if (*v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max()) {
        return ErrInputOutOfRange;
      }
    }
    out = static_cast<T>(*v);
  } else if constexpr (std::is_integral_v<T>) {
    auto v = parseUint(answer);
    if (!v) return ErrInputNotNumber;
    if constexpr (sizeof(T) < sizeof(uint64_t)) {
      if (*v > std::numeric_limits<T>::max()) return ErrInputOutOfRange;
    }
    out = static_cast<T>(*v);
  } else if constexpr (std::is_floating_point_v<T>) {
    auto v = parseFloat(answer);
    if (!v) return ErrInputNotFloatNumber;
    if constexpr (std::is_same_v<T, float>) {
      // A typed infinity is let through, since float can hold it; a finite 1e39 is refused.
      if (std::isfinite(*v) && std::fabs(*v) > std::numeric_limits<float>::max()) {
        return ErrInputOutOfRange;
      }
    }
    out = static_cast<T>(*v);
  } else {
    out = answer;
  }
  return std::nullopt;
}

template <class T>
strfmt::Arg valueArg(const T& v) {
  if constexpr (std::is_same_v<T, float>) {
    // Shown as the single-precision number the user would have typed.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    float a = std::fabs(v);
    // Very small and very large numbers get an exponent: 0.00005 is shown as 5e-05.
    if (std::isfinite(v) && a != 0 && (a < 1e-4f || a >= 1e21f)) {
      r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    }
    std::string text(buf, r.ptr);
    if (std::isnan(v)) text = "NaN";
    if (std::isinf(v)) text = v > 0 ? "+Inf" : "-Inf";
    return strfmt::Arg::Typed(std::move(text), "float32");
  } else {
    return strfmt::Arg(v);
  }
}

// Calls f with the variable's current value, looking through a std::any.
template <class F>
void visitValue(const Destination::Target& target, F&& f) {
  std::visit(
      [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, std::any>) {
          // f is not called when the any holds no answer type, so run checkDestionation first
          // where that must be reported.
          visitHeld(*p, f);
        } else {
          f(*p);
        }
      },
      target);
}

}  // namespace

// Returns nullopt for a usable destination. The recorded problem is looked at first, and the
// target is read only when there is none.
MaybeError checkDestionation(const Destination& destination) {
  using Problem = Destination::Problem;
  switch (destination.problem_) {
    case Problem::NotReference:
      return Error("invalid destination: non-pointer " + destination.typeName_);
    case Problem::Nil:
      return Error("invalid destination: nil");
    case Problem::UnknownType:
      return Error("invalid destination: unknown type " + destination.typeName_);
    case Problem::None:
      break;
  }
  if (auto* const* a = std::get_if<std::any*>(&destination.target_)) {
    // The empty visitor does nothing; the call just tests whether the held type is an answer type.
    if (!visitHeld(**a, [](auto&) {})) {
      return Error("invalid destination: pointer to an interface of an unknown type " +
                   heldTypeName(**a));
    }
  }
  return std::nullopt;
}

MaybeError Destination::Store(const std::string& answer) const {
  if (auto err = checkDestionation(*this)) return err;
  MaybeError result;
  std::visit(
      [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, std::any>) {
          visitHeld(*p, [&](auto& held) {
            // The held value's type decides how the answer is parsed, and the any keeps that type:
            // one holding the int 3 holds the int 7 after "7". Parsing into a fresh value leaves
            // the old one in place on failure. The assignment replaces the object `held` refers
            // to, so `held` must not be used after it.
            std::remove_reference_t<decltype(held)> fresh{};
            result = convert(answer, fresh);
            if (!result) *p = std::move(fresh);
          });
        } else {
          result = convert(answer, *p);
        }
      },
      target_);
  return result;
}

// Null both for a destination with a problem and for one that is not a string; resolveChoice tells
// the two apart with IsNil.
std::string* Destination::Text() const {
  if (problem_ != Problem::None) return nullptr;
  auto* const* text = std::get_if<std::string*>(&target_);
  return text ? *text : nullptr;
}

// Returns one line, trimmed. If a single read brings "a\nb\n", this call returns "a" and leaves
// "b\n" in readAhead_ for the next one.
Result<std::string> ReadLine(Input& in) {
  std::string line;
  // Moved to a local first, so that storing the new remainder below does not copy from the string
  // being overwritten.
  std::string ahead = std::move(in.readAhead_);
  in.readAhead_.clear();
  char block[4096];
  for (;;) {
    std::string_view got = ahead;
    if (got.empty()) {
      auto n = in.Read(block);
      if (!n) return n.Err();
      // A last line without a line feed still counts as an answer.
      if (*n == 0) break;
      got = std::string_view(block, *n);
    }
    const size_t end = got.find('\n');
    const std::string_view part = got.substr(0, end);
    // `line` never grows past the limit, so the subtraction cannot wrap around.
    if (part.size() > MaxAnswerLineBytes - line.size()) return ErrInputTooLong;
    line.append(part);
    if (end != std::string_view::npos) {
      in.readAhead_.assign(got.substr(end + 1));
      break;
    }
    // Empties the carried-over text so that the next round reads from the input. `got` may point
    // into it and is set again there.
    ahead.clear();
  }
  return trimSpace(line);
}

// Only the address of `writer` is kept, so the stream must outlive the prompt; the reader is
// shared.
Prompt::Prompt(std::string message_, std::vector<std::string> choices_, PromptOptions options_,
               std::shared_ptr<Input> reader, std::ostream& writer)
    : message(std::move(message_)),
      choices(std::move(choices_)),
      options(std::move(options_)),
      Reader(std::move(reader)),
      Writer(&writer) {}

MaybeError Prompt::Resolve(const Destination& destination) {
  return choices.empty() ? resolveSingle(destination) : resolveChoice(destination);
}

// Adds the current value as a hint, unless HideDefault is set. A bool that is false gives "
// [y/N]", and a required one " [y/n]", as it has no default. Other required values get no hint.
std::string Prompt::singleQuestion(const Destination& destination) const {
  if (options.HideDefault) return message;
  std::string question = message;
  visitValue(destination.Variable(), [&](const auto& value) {
    using T = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<T, bool>) {
      question += options.Required ? " [y/n]" : value ? " [Y/n]" : " [y/N]";
    } else if (!options.Required) {
      // The message is passed as an argument, not as the format, so a percent sign in it stays
      // plain text.
      question = strfmt::Sprintf("%s (%v)", message, valueArg(value));
    }
  });
  return question;
}

Result<std::string> Prompt::readAnswer(const std::string& question) {
  WriteText(*Writer, question + PromptColor(">") + " ");
  // Everything said so far, the question last, is out before the wait.
  Writer->flush();
  bool terminal = IsTerminal(*Reader);
  if (options.HideInput) {
    // Echo can be turned off only on a terminal; piped input is read as usual. The terminal's
    // hidden line comes back untrimmed, whereas ReadLine trims. Returning from this branch also
    // keeps a hidden answer from being written out below.
    auto answer = terminal ? readHiddenLine(*Reader->Descriptor()) : ReadLine(*Reader);
    // The user's Enter was not echoed; end the question's line for them.
    WriteText(*Writer, "\n");
    return answer;
  }
  auto answer = ReadLine(*Reader);
  // Piped answers are not echoed by a terminal; show them so that a transcript
  // reads like a session.
  if (answer && !terminal) WriteText(*Writer, *answer + "\n");
  return answer;
}

MaybeError Prompt::resolveSingle(const Destination& destination) {
  // Checked before anything is asked, so the user does not type an answer that cannot be stored.
  if (auto err = checkDestionation(destination)) {
    return Error(strfmt::Sprintf("%s (%v)", message, err->Message()));
  }
  const std::string question = singleQuestion(destination);
  for (;;) {
    auto answer = readAnswer(question);
    if (!answer) return answer.Err();
    if (!answer->empty()) {
      MaybeError err;
      // The validator sees the raw text before Store runs, so an answer it rejects never reaches
      // the variable.
      if (options.ValidateFunc) err = options.ValidateFunc(*answer);
      if (!err) err = destination.Store(*answer);
      if (!err) return std::nullopt;
      if (options.NoLoop) return err;
      WriteText(*Writer, FailureColor(strfmt::Sprintf("Invalid input: %v", err->Message())) + "\n");
      continue;
    }
    // An empty answer to an optional question succeeds and keeps the current value; neither the
    // validator nor Store runs.
    if (!options.Required) return std::nullopt;
    if (options.NoLoop) return ErrInputEmpty;
    WriteText(*Writer, FailureColor("Enter a value.") + "\n");
  }
}

// Works on string destinations only, because the text of the choice is stored, not its number.
// ValidateFunc is not consulted here.
MaybeError Prompt::resolveChoice(const Destination& destination) {
  std::string* text = destination.Text();
  if (!text) {
    // A null text pointer would otherwise be written through.
    if (destination.IsNil()) {
      return Error(strfmt::Sprintf("%s (%v)", message, "invalid destination: nil"));
    }
    return Error(
        strfmt::Sprintf("%s (unsupported destination type: %s)", message, destination.TypeName()));
  }

  std::string question = message;
  // Counted from 1, with 0 for no match. With choices "a" and "b" and a current value of "b" the
  // hint is " (2)"; among equal choices the last one wins.
  size_t defaultChoice = 0;
  for (size_t i = 0; i < choices.size(); ++i) {
    question += "\n" + strfmt::Sprintf("%d. %s", i + 1, choices[i]);
    if (choices[i] == *text) defaultChoice = i + 1;
  }
  question += "\nEnter a number";
  if (!options.HideDefault && !options.Required) {
    // Empty parentheses tell the user that the current value is not among the choices.
    question += defaultChoice > 0 ? strfmt::Sprintf(" (%d)", defaultChoice) : " ()";
  }

  for (;;) {
    auto answer = readAnswer(question);
    if (!answer) return answer.Err();
    if (!answer->empty()) {
      MaybeError err;
      // With three choices, "0" and "4" are out of range and "2" picks index 1. Testing for less
      // than 1 first means that only positive numbers reach the unsigned comparison.
      auto n = parseInt(*answer);
      if (!n) {
        err = ErrInputNotNumber;
      } else if (*n < 1 || static_cast<uint64_t>(*n) > choices.size()) {
        err = ErrInputOutOfRange;
      } else {
        *text = choices[static_cast<size_t>(*n - 1)];
        return std::nullopt;
      }
      if (options.NoLoop) return err;
      WriteText(*Writer,
                FailureColor(strfmt::Sprintf("Invalid selection: %v", err->Message())) + "\n");
      continue;
    }
    // Leaves the text untouched, even when it matches none of the choices.
    if (!options.Required) return std::nullopt;
    if (options.NoLoop) return ErrInputEmpty;
    WriteText(*Writer, FailureColor("Enter a number.") + "\n");
  }
}

}  // namespace nbsdk::terminal
