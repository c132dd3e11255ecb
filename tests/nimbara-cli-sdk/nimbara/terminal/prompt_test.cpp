/*
 * Drives a prompt from the question it writes to the value it stores, and the line reader beneath
 * it from scripted reads. Most tests hand ask() a destination and the bytes of the answer, then
 * compare the returned error, the exact text written and the variable afterwards. The numeric
 * tests use convertOnce(), which gives each conversion one attempt, while the ReadLine tests use
 * ScriptedInput to decide where each read stops and how the input ends. Colour is a process-wide
 * test setting, so the fixture forces it off before a test and releases it afterwards.
 */
#include "nimbara-cli-sdk/nimbara/terminal/prompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nimbara-cli-sdk/nimbara/terminal/colors.h"

namespace nbsdk::terminal {
namespace {

// What one question produced: the error from Resolve, empty on success, and the text written,
// including the answer echoed from a string input.
struct Outcome {
  MaybeError err;
  std::string transcript;
};

class PromptTest : public testing::Test {
 protected:
  void SetUp() override { ForceColorsForTesting(false); }
  // The forced setting outlives a test, so it is released here; otherwise false, or the true set
  // by ThePromptMarkIsColoured, would reach later tests in the same process.
  void TearDown() override { ForceColorsForTesting(std::nullopt); }

  // Builds a new prompt, input and output for each call, so no unread answer carries over to the
  // next question. The caller's variable changes through dest, and a retry reads the next line of
  // the same input.
  Outcome ask(const Destination& dest, std::string input, PromptOptions options = {},
              std::vector<std::string> choices = {}, std::string message = "Q") {
    std::ostringstream out;
    Prompt prompt(std::move(message), std::move(choices), std::move(options),
                  std::make_shared<StringInput>(std::move(input)), out);
    MaybeError err = prompt.Resolve(dest);
    return {err, out.str()};
  }
};

// Option flags for the case tables.
enum : unsigned { kRequired = 1, kNoLoop = 2, kHideDefault = 4 };

PromptOptions with(unsigned flags) {
  PromptOptions o;
  // Each mask leaves zero or the flag's own bit, and the bool field turns any nonzero result into
  // true: flags 3 sets Required and NoLoop but not HideDefault.
  o.Required = flags & kRequired;
  o.NoLoop = flags & kNoLoop;
  o.HideDefault = flags & kHideDefault;
  return o;
}

TEST_F(PromptTest, YesNoQuestions) {
  struct Case {
    bool start;
    unsigned options;
    std::string input;
    std::string transcript;
    bool want;
    MaybeError err;
  };
  const std::string notBool = "Invalid input: " + ErrInputNotBool.Message() + "\n";
  // The capital letter marks the default, so Required, which allows none, shows [y/n]. The last
  // two rows differ by one line feed: an empty line accepts the default without error, while input
  // that ends at once leaves the variable alone and reports ErrEndOfInput.
  const Case cases[] = {
      {false, 0, "YES\n", "Q [y/N]> YES\n", true, {}},
      {true, 0, "n\n", "Q [Y/n]> n\n", false, {}},
      {false, kRequired, "y\n", "Q [y/n]> y\n", true, {}},
      {false, kHideDefault, "Yes\n", "Q> Yes\n", true, {}},
      {false, 0, "ja\nno\n", "Q [y/N]> ja\n" + notBool + "Q [y/N]> no\n", false, {}},
      {false, kNoLoop, "ja\n", "Q [y/N]> ja\n", false, ErrInputNotBool},
      {true, 0, "\n", "Q [Y/n]> \n", true, {}},
      {true, 0, "", "Q [Y/n]> ", true, ErrEndOfInput},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transcript);
    bool value = c.start;
    Outcome got = ask(&value, c.input, with(c.options));
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.transcript, c.transcript);
    EXPECT_EQ(value, c.want);
  }
}

TEST_F(PromptTest, TextQuestions) {
  struct Case {
    std::string start;
    unsigned options;
    std::string input;
    std::string transcript;
    std::string want;
    MaybeError err;
  };
  // The literal is split because a hex escape takes every hex digit that follows: with the e
  // joined on, \x9f would be read as \x9fe, which does not fit a char.
  const std::string utf8 =
      "Gr\xc3\xbc\xc3\x9f"
      "e \xe6\x9d\xb1\xe4\xba\xac";
  // Blanks around an answer, including the wide Unicode ones, are gone from both the echo and the
  // value. The row with a zero byte passes explicit lengths, 5 with the line feed and 4 without,
  // because a plain literal would stop after the a.
  const Case cases[] = {
      {"", 0, "\n", "Q ()> \n", "", {}},
      {"old", 0, "new\n", "Q (old)> new\n", "new", {}},
      {"old", 0, "\n", "Q (old)> \n", "old", {}},
      {"old", kRequired, "x\n", "Q> x\n", "x", {}},
      {"", kRequired, "\n \nx\n", "Q> \nEnter a value.\nQ> \nEnter a value.\nQ> x\n", "x", {}},
      {"", kRequired | kNoLoop, "\n", "Q> \n", "", ErrInputEmpty},
      {"", 0, " \t hello  \r\n", "Q ()> hello\n", "hello", {}},
      {"", 0, "\xc2\xa0wide\xe3\x80\x80\n", "Q ()> wide\n", "wide", {}},
      {"", {}, utf8 + "\n", "Q ()> " + utf8 + "\n", utf8, {}},
      {"",
       {},
       std::string("a\0b\xff\n", 5),
       "Q ()> " + std::string("a\0b\xff\n", 5),
       std::string("a\0b\xff", 4),
       {}},
      // A last line without its line feed is not an answer.
      {"keep", 0, "partial", "Q (keep)> ", "keep", ErrEndOfInput},
      {"keep", 0, "", "Q (keep)> ", "keep", ErrEndOfInput},
  };
  for (const auto& c : cases) {
    // PrintToString escapes control bytes, so a failing row can be read in the log.
    SCOPED_TRACE(testing::PrintToString(c.input));
    std::string value = c.start;
    Outcome got = ask(&value, c.input, with(c.options));
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.transcript, c.transcript);
    EXPECT_EQ(value, c.want);
  }
}

// Converts `input` into a T starting at `start`; returns the error and the value.
template <class T>
std::pair<MaybeError, T> convertOnce(T start, const std::string& input) {
  std::ostringstream out;
  PromptOptions options;
  // Only one line is supplied. With looping on, a rejected answer would be asked for again, meet
  // the end of the input and report ErrEndOfInput instead of the conversion error.
  options.NoLoop = true;
  Prompt prompt("Q", {}, options, std::make_shared<StringInput>(input + "\n"), out);
  // Starts at a known value so that callers can see a failed conversion leaves the variable as it
  // was.
  T value = start;
  MaybeError err = prompt.Resolve(&value);
  return {err, value};
}

TEST_F(PromptTest, NumbersAreParsedAndMustFitTheVariable) {
  using P = std::pair<MaybeError, int64_t>;
  EXPECT_EQ(convertOnce<int64_t>(5, "-42"), P({}, -42));
  EXPECT_EQ(convertOnce<int64_t>(5, "+7"), P({}, 7));
  EXPECT_EQ(convertOnce<int64_t>(5, "9223372036854775807"), P({}, INT64_MAX));
  // One above INT64_MAX does not fit the widest signed type, so it counts as not a number rather
  // than as out of range.
  EXPECT_EQ(convertOnce<int64_t>(5, "9223372036854775808"), P(ErrInputNotNumber, 5));
  EXPECT_EQ(convertOnce<int64_t>(5, "x"), P(ErrInputNotNumber, 5));
  EXPECT_EQ(convertOnce<int64_t>(5, "1.5"), P(ErrInputNotNumber, 5));
  EXPECT_EQ(convertOnce<int64_t>(5, "+-1"), P(ErrInputNotNumber, 5));
  EXPECT_EQ(convertOnce<int64_t>(5, "0x10"), P(ErrInputNotNumber, 5));

  using P8 = std::pair<MaybeError, int8_t>;
  EXPECT_EQ(convertOnce<int8_t>(1, "-128"), P8({}, -128));
  // 200 parses as an integer but exceeds the int8_t maximum of 127, which gives the range error,
  // unlike text that does not parse at all.
  EXPECT_EQ(convertOnce<int8_t>(1, "200"), P8(ErrInputOutOfRange, 1));
  using PU8 = std::pair<MaybeError, uint8_t>;
  EXPECT_EQ(convertOnce<uint8_t>(1, "255"), PU8({}, 255));
  EXPECT_EQ(convertOnce<uint8_t>(1, "256"), PU8(ErrInputOutOfRange, 1));
  using PU = std::pair<MaybeError, uint64_t>;
  EXPECT_EQ(convertOnce<uint64_t>(1, "18446744073709551615"), PU({}, UINT64_MAX));
  // Unsigned destinations accept no sign, not even the plus that signed ones take.
  EXPECT_EQ(convertOnce<uint64_t>(1, "-1"), PU(ErrInputNotNumber, 1));
  EXPECT_EQ(convertOnce<uint64_t>(1, "+1"), PU(ErrInputNotNumber, 1));
  using PS = std::pair<MaybeError, short>;
  EXPECT_EQ(convertOnce<short>(0, "-32768"), PS({}, -32768));
  using PL = std::pair<MaybeError, long long>;
  EXPECT_EQ(convertOnce<long long>(0, "-9"), PL({}, -9));

  using PD = std::pair<MaybeError, double>;
  EXPECT_EQ(convertOnce<double>(1, "2.5"), PD({}, 2.5));
  EXPECT_EQ(convertOnce<double>(1, "+1e3"), PD({}, 1000));
  EXPECT_EQ(convertOnce<double>(1, "abc"), PD(ErrInputNotFloatNumber, 1));
  // Too large even for a double, so parsing itself fails. The float case 1e39 below fits a double
  // but exceeds the float maximum of about 3.4e38, so it is reported as out of range.
  EXPECT_EQ(convertOnce<double>(1, "1e999"), PD(ErrInputNotFloatNumber, 1));
  using PF = std::pair<MaybeError, float>;
  EXPECT_EQ(convertOnce<float>(1, "0.25"), PF({}, 0.25f));
  EXPECT_EQ(convertOnce<float>(1, "1e39"), PF(ErrInputOutOfRange, 1));
}

TEST_F(PromptTest, DefaultsAreShownInTheirNaturalForm) {
  int32_t i = -3;
  EXPECT_EQ(ask(&i, "\n").transcript, "Q (-3)> \n");
  uint16_t u = 8;
  EXPECT_EQ(ask(&u, "\n").transcript, "Q (8)> \n");
  double d = 0.5;
  EXPECT_EQ(ask(&d, "\n").transcript, "Q (0.5)> \n");
  float f = 0.1f;
  // The float must be printed with its own precision: widened to double first, 0.1f would show as
  // 0.10000000149011612.
  EXPECT_EQ(ask(&f, "\n").transcript, "Q (0.1)> \n");
  std::string withPercent = "50%";
  // Percent signs in the message or the default must come out literally, never be taken as format
  // directives.
  EXPECT_EQ(ask(&withPercent, "\n", {}, {}, "Share %d").transcript, "Share %d (50%)> \n");
}

TEST_F(PromptTest, AnyDestinationsConvertIntoTheTypeTheyHold) {
  // The held type picks the question and the conversion: an int64_t is asked for as a number, the
  // bool below as yes or no. The any_cast checks also prove that the type is kept, since a cast to
  // another type throws.
  std::any number = int64_t{5};
  Outcome got = ask(&number, "12\n");
  EXPECT_FALSE(got.err);
  EXPECT_EQ(got.transcript, "Q (5)> 12\n");
  EXPECT_EQ(std::any_cast<int64_t>(number), 12);

  std::any flag = false;
  got = ask(&flag, "maybe\ny\n");
  EXPECT_EQ(got.transcript,
            "Q [y/N]> maybe\nInvalid input: " + ErrInputNotBool.Message() + "\nQ [y/N]> y\n");
  EXPECT_TRUE(std::any_cast<bool>(flag));

  std::any text = std::string("a");
  EXPECT_FALSE(ask(&text, "b\n").err);
  EXPECT_EQ(std::any_cast<std::string>(text), "b");

  std::any small = uint8_t{1};
  // 300 is above the uint8_t maximum of 255, so the any must still hold its old 1.
  EXPECT_EQ(ask(&small, "300\n", with(kNoLoop)).err, ErrInputOutOfRange);
  EXPECT_EQ(std::any_cast<uint8_t>(small), 1);
}

TEST_F(PromptTest, ValidationRunsBeforeConversion) {
  PromptOptions options;
  // With the limit at 3, "ab" (2 bytes) is refused and asked again, and "abc" passes. The
  // function's own message follows the same "Invalid input: " prefix as the built-in errors.
  options.ValidateFunc = [](const std::string& s) -> MaybeError {
    if (s.size() < 3) return Error("too short");
    return std::nullopt;
  };
  std::string value;
  Outcome got = ask(&value, "ab\nabc\n", options);
  EXPECT_FALSE(got.err);
  EXPECT_EQ(got.transcript, "Q ()> ab\nInvalid input: too short\nQ ()> abc\n");
  EXPECT_EQ(value, "abc");

  // The same validator without looping hands its error to the caller, and the destination keeps
  // its value.
  options.NoLoop = true;
  value = "";
  EXPECT_EQ(ask(&value, "ab\n", options).err, Error("too short"));
  EXPECT_EQ(value, "");
}

TEST_F(PromptTest, UnusableDestinationsFailBeforeAskingAnything) {
  struct Case {
    Outcome got;
    std::string want;
  };
  std::vector<int> unsupported;
  std::any holdsPointer = static_cast<const char*>("x");
  std::any empty;
  // The questions are asked while this table is being built. Each has an answer waiting, so the
  // empty transcripts below show that the destination is checked before anything is written.
  const Case cases[] = {
      {ask(int64_t{5}, "1\n"), "Q (invalid destination: non-pointer int64)"},
      {ask(std::string("s"), "1\n"), "Q (invalid destination: non-pointer string)"},
      {ask(static_cast<int*>(nullptr), "1\n"), "Q (invalid destination: nil)"},
      {ask(nullptr, "1\n"), "Q (invalid destination: nil)"},
      {ask(&unsupported, "1\n"),
       "Q (invalid destination: unknown type *std::vector<int, std::allocator<int> >)"},
      {ask(&holdsPointer, "1\n"),
       "Q (invalid destination: pointer to an interface of an unknown type char const*)"},
      {ask(&empty, "1\n"),
       "Q (invalid destination: pointer to an interface of an unknown type <nil>)"},
  };
  for (const auto& c : cases) {
    // ASSERT rather than EXPECT, because the next line dereferences the error.
    ASSERT_TRUE(c.got.err);
    EXPECT_EQ(c.got.err->Message(), c.want);
    EXPECT_EQ(c.got.transcript, "");
  }
}

TEST_F(PromptTest, ChoicesAreNumberedAndPickedByNumber) {
  const std::vector<std::string> abc = {"a", "b", "c"};
  const std::string list = "Pick\n1. a\n2. b\n3. c\nEnter a number";
  struct Case {
    std::string start;
    unsigned options;
    std::string input;
    std::string transcript;
    std::string want;
    MaybeError err;
  };
  const auto invalid = [](const Error& e) { return "Invalid selection: " + e.Message() + "\n"; };
  // Numbers count from 1, and the default is shown as the number of the matching choice, while the
  // variable receives the choice's text: "2" stores "b". An in-range integer type is not enough,
  // so 0 and 4 are out of range for three choices, but twenty nines overflow the integer itself
  // and are not a number.
  const Case cases[] = {
      {"", 0, "2\n", list + " ()> 2\n", "b", {}},
      {"b", 0, "\n", list + " (2)> \n", "b", {}},
      {"b", kRequired, "+3\n", list + "> +3\n", "c", {}},
      {"b", kHideDefault, "1\n", list + "> 1\n", "a", {}},
      {"",
       0,
       "0\n4\nx\n1\n",
       list + " ()> 0\n" + invalid(ErrInputOutOfRange) + list + " ()> 4\n" +
           invalid(ErrInputOutOfRange) + list + " ()> x\n" + invalid(ErrInputNotNumber) + list +
           " ()> 1\n",
       "a",
       {}},
      {"", kNoLoop, "4\n", list + " ()> 4\n", "", ErrInputOutOfRange},
      {"", kNoLoop, "99999999999999999999\n", list + " ()> 99999999999999999999\n", "",
       ErrInputNotNumber},
      {"", kRequired, "\n2\n", list + "> \nEnter a number.\n" + list + "> 2\n", "b", {}},
      {"", kRequired | kNoLoop, "\n", list + "> \n", "", ErrInputEmpty},
      {"c", 0, "", list + " (3)> ", "c", ErrEndOfInput},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    std::string value = c.start;
    Outcome got = ask(&value, c.input, with(c.options), abc, "Pick");
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.transcript, c.transcript);
    EXPECT_EQ(value, c.want);
  }

  // With equal choices the default is the last one.
  std::string value = "x";
  EXPECT_EQ(ask(&value, "\n", {}, {"x", "y", "x"}, "Pick").transcript,
            "Pick\n1. x\n2. y\n3. x\nEnter a number (3)> \n");
}

TEST_F(PromptTest, ChoicesNeedATextVariable) {
  int32_t number = 0;
  Outcome got = ask(&number, "1\n", {}, {"a"}, "Pick");
  ASSERT_TRUE(got.err);
  EXPECT_EQ(got.err->Message(), "Pick (unsupported destination type: *int32)");
  EXPECT_EQ(got.transcript, "");

  // A null string pointer has the right type, so it gets the nil message instead of the
  // unsupported type one.
  got = ask(static_cast<std::string*>(nullptr), "1\n", {}, {"a"}, "Pick");
  ASSERT_TRUE(got.err);
  EXPECT_EQ(got.err->Message(), "Pick (invalid destination: nil)");
}

TEST_F(PromptTest, HiddenAnswersFromAPipeAreNotWrittenBack) {
  PromptOptions options;
  options.HideInput = true;
  options.HideDefault = true;
  std::string secret;
  Outcome got = ask(&secret, "s3cret\n", options, {}, "Password");
  EXPECT_FALSE(got.err);
  // The line feed stands in for the one the user would have typed; the answer itself must not
  // appear.
  EXPECT_EQ(got.transcript, "Password> \n");
  EXPECT_EQ(secret, "s3cret");
}

TEST_F(PromptTest, ThePromptMarkIsColoured) {
  ForceColorsForTesting(true);
  std::string value;
  EXPECT_EQ(ask(&value, "v\n").transcript, "Q ()\x1b[1;36m>\x1b[0m v\n");
}

TEST_F(PromptTest, ArbitraryAnswerBytesEndInAValueOrAKnownError) {
  // The fixed seed produces the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string input;
  for (int line = 0; line < 300; ++line) {
    std::string answer(random() % 24, '\0');
    for (auto& ch : answer) ch = static_cast<char>(random() % 256);
    // A line feed inside an answer would split it in two, so it is replaced to keep exactly 300
    // lines.
    for (auto& ch : answer) ch = ch == '\n' ? 'x' : ch;
    input += answer + "\n";
  }
  // ErrInputEmpty is absent because nothing here is Required, and ErrInputTooLong because answers
  // are at most 23 bytes.
  const Error known[] = {ErrInputNotBool, ErrInputNotNumber, ErrInputNotFloatNumber,
                         ErrInputOutOfRange, ErrEndOfInput};
  auto acceptable = [&](const MaybeError& err) {
    return !err || std::find(std::begin(known), std::end(known), *err) != std::end(known);
  };
  bool b = false;
  int8_t i8 = 0;
  uint32_t u32 = 0;
  float f = 0;
  double d = 0;
  std::string text;
  std::any held = int16_t{0};
  // Shared by every prompt below, each taking one line. Fifty rounds of eight questions need 400
  // lines, so the 300 run out and the end of the input is covered too.
  auto stream = std::make_shared<StringInput>(input);
  std::ostringstream out;
  PromptOptions options;
  options.NoLoop = true;
  for (int round = 0; round < 50; ++round) {
    for (const Destination& dest :
         {Destination(&b), Destination(&i8), Destination(&u32), Destination(&f), Destination(&d),
          Destination(&text), Destination(&held)}) {
      EXPECT_TRUE(acceptable(Prompt("Q", {}, options, stream, out).Resolve(dest)));
    }
    std::string choice;
    EXPECT_TRUE(acceptable(Prompt("Q", {"a", "b"}, options, stream, out).Resolve(&choice)));
  }
}

// Delivers its chunks one read at a time, then a fixed ending.
class ScriptedInput : public Input {
 public:
  ScriptedInput(std::vector<std::string> chunks, Result<size_t> ending)
      : chunks_(std::move(chunks)), ending_(std::move(ending)) {}
  Result<size_t> Read(std::span<char> buf) override {
    ++reads;
    // The ending repeats on every further read. It can be an error or a size of 0, which is an
    // empty read.
    if (next_ >= chunks_.size()) return ending_;
    std::string& chunk = chunks_[next_];
    // A chunk larger than the buffer is spread over several reads: 6 bytes into a buffer of 4 give
    // 4, then 2. Two chunks are never joined in one read, so the test controls where reads break.
    size_t n = std::min(buf.size(), chunk.size() - pos_);
    std::copy_n(chunk.data() + pos_, n, buf.data());
    pos_ += n;
    if (pos_ == chunk.size()) {
      ++next_;
      pos_ = 0;
    }
    return n;
  }

  size_t reads = 0;

 private:
  std::vector<std::string> chunks_;
  Result<size_t> ending_;
  size_t next_ = 0, pos_ = 0;
};

TEST(ReadLine, EndsAtALineFeedAnEmptyReadOrAnError) {
  ScriptedInput twoLines({"ab\ncd\n"}, ErrEndOfInput);
  EXPECT_EQ(*ReadLine(twoLines), "ab");
  // One read may already have taken both lines, so the bytes after the first line feed have to be
  // kept for this call.
  EXPECT_EQ(*ReadLine(twoLines), "cd");
  EXPECT_FALSE(ReadLine(twoLines).Ok());

  // An empty read ends the line without an error, so what came before it is returned, trimmed.
  ScriptedInput quiet({" xy "}, size_t{0});
  auto line = ReadLine(quiet);
  ASSERT_TRUE(line.Ok());
  EXPECT_EQ(*line, "xy");

  // An error is different: the bytes already read are dropped and the caller gets the error.
  ScriptedInput failing({"partial"}, Error("read: input/output error"));
  auto failed = ReadLine(failing);
  ASSERT_FALSE(failed.Ok());
  EXPECT_EQ(failed.Err().Message(), "read: input/output error");

  // A line may end inside one read and the next begin there.
  ScriptedInput pieces({"a", "b\ncd", "\ne"}, ErrEndOfInput);
  EXPECT_EQ(*ReadLine(pieces), "ab");
  EXPECT_EQ(*ReadLine(pieces), "cd");
  EXPECT_FALSE(ReadLine(pieces).Ok());
}

TEST(ReadLine, TakesLinesUpToTheLimitInBlocksAndRefusesLongerOnes) {
  // The limit counts the answer without its line feed, so exactly MaxAnswerLineBytes is accepted
  // and one byte more is refused.
  const std::string longest(MaxAnswerLineBytes, 'z');
  ScriptedInput atLimit({longest + "\nnext\n"}, ErrEndOfInput);
  EXPECT_EQ(*ReadLine(atLimit), longest);
  // Blocks, not bytes: a read per byte would be tens of thousands.
  EXPECT_LT(atLimit.reads, 64u);
  EXPECT_EQ(*ReadLine(atLimit), "next");

  ScriptedInput overLimit({longest + "z\n"}, ErrEndOfInput);
  auto refused = ReadLine(overLimit);
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Err(), ErrInputTooLong);

  // Many megabytes on one line are refused without being read to their end.
  StringInput huge(std::string(10 << 20, 'y') + "\n");
  auto hugeLine = ReadLine(huge);
  ASSERT_FALSE(hugeLine.Ok());
  EXPECT_EQ(hugeLine.Err(), ErrInputTooLong);
}

TEST_F(PromptTest, AnOverlongAnswerEndsThePromptWithItsError) {
  std::string text = "keep";
  auto r = ask(&text, std::string(MaxAnswerLineBytes + 1, 'n') + "\n");
  // Looping is on here, yet the prompt stops instead of asking again. The answer is neither echoed
  // nor stored.
  EXPECT_EQ(r.err, ErrInputTooLong);
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(r.transcript, "Q (keep)> ");
}

}  // namespace
}  // namespace nbsdk::terminal
