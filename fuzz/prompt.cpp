// Answers typed at a prompt. The first byte picks the variable's type (or a
// pick from a list), the second the prompt's options; the rest is what the
// user types, read until the prompt is satisfied or the input ends.

#include "nimbara-cli-sdk/nimbara/terminal/prompt.h"

#include <any>
#include <memory>
#include <sstream>

#include "fuzz_support.h"

namespace {

using nbsdk::terminal::Destination;

// `T` selects the conversion under test and `initial` is the value the variable holds before the
// prompt runs. The variable is local and the outcome is dropped: a refused answer is as good as an
// accepted one here, and only a crash or a sanitizer report counts.
template <class T>
void Ask(std::string_view typed, const nbsdk::terminal::PromptOptions& options, T initial) {
  std::ostringstream shown;
  nbsdk::terminal::Prompt prompt("Value", {}, options,
                                 std::make_shared<nbsdk::terminal::StringInput>(std::string(typed)),
                                 shown);
  T variable = initial;
  (void)prompt.Resolve(Destination(&variable));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view typed = kelvane::fuzz::Text(data, size);
  // The order of these two calls fixes the input layout. An input too short for them yields 0, so
  // an empty one asks for a bool with every option off.
  const uint8_t pick = kelvane::fuzz::TakeByte(typed);
  const uint8_t bits = kelvane::fuzz::TakeByte(typed);

  nbsdk::terminal::PromptOptions options;
  // Each low bit switches one option on its own, so all combinations can occur: 5 sets Required
  // and HideDefault.
  options.Required = bits & 1;
  options.HideInput = bits & 2;
  options.HideDefault = bits & 4;
  options.NoLoop = bits & 8;
  // Refuses any answer with an "x" in it, which lets the input reach both outcomes of validation.
  if (bits & 16) {
    options.ValidateFunc = [](const std::string& answer) -> nbsdk::MaybeError {
      if (answer.find('x') != std::string::npos) return nbsdk::Error("no x");
      return std::nullopt;
    };
  }

  // Values 0 to 15 choose a variable type; the remaining one, 16, falls to the default case and
  // its list. A first byte of 33 lands there.
  switch (pick % 17) {
    case 0:
      Ask<bool>(typed, options, true);
      break;
    case 1:
      Ask<signed char>(typed, options, -1);
      break;
    case 2:
      Ask<short>(typed, options, 300);
      break;
    case 3:
      Ask<int>(typed, options, 0);
      break;
    case 4:
      Ask<long>(typed, options, -5);
      break;
    case 5:
      // Too large for 32 bits, so a value cut to int on the way would change.
      Ask<long long>(typed, options, 1LL << 40);
      break;
    case 6:
      Ask<unsigned char>(typed, options, 7);
      break;
    case 7:
      Ask<unsigned short>(typed, options, 65535);
      break;
    case 8:
      Ask<unsigned int>(typed, options, 1);
      break;
    case 9:
      Ask<unsigned long>(typed, options, 2);
      break;
    case 10:
      Ask<unsigned long long>(typed, options, 3);
      break;
    case 11:
      Ask<float>(typed, options, 1.5f);
      break;
    case 12:
      Ask<double>(typed, options, -0.25);
      break;
    case 13:
      Ask<std::string>(typed, options, "default");
      break;
    case 14:
      // Both std::any cases have the same static type and differ in what is held: an int here, a
      // string in the next.
      Ask<std::any>(typed, options, std::any(42));
      break;
    case 15:
      Ask<std::any>(typed, options, std::any(std::string("text")));
      break;
    default: {
      std::ostringstream shown;
      nbsdk::terminal::Prompt prompt(
          "Pick", {"alpha", "beta", "gamma"}, options,
          std::make_shared<nbsdk::terminal::StringInput>(std::string(typed)), shown);
      // Bit 32 matters only in this case: it starts the variable at one of the listed choices.
      std::string chosen = (bits & 32) ? "beta" : "";
      (void)prompt.Resolve(Destination(&chosen));
      break;
    }
  }
  return 0;
}
