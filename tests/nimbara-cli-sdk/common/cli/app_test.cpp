/*
 * Drives a small command-line app through its public calls and compares exit codes, output text
 * and the values a command's action receives. A fixture builds the app anew for each test, points
 * its output at string streams, and lets the action of "rm" copy what it saw into the fixture, so
 * a test runs a line and then inspects the streams and those copies. Streams and copies outlive a
 * single run, so loops clear what they compare before the next line. The integer parser is also
 * tested directly, without the fixture.
 */
#include "nimbara-cli-sdk/common/cli/app.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nbsdk::cli {
namespace {

class AppTest : public testing::Test {
 protected:
  // The action captures this and the app holds the streams' addresses, so both work only while the
  // fixture exists. The templates are kept short so that tests can compare whole outputs.
  AppTest() {
    app_.Name = "tool";
    app_.Usage = "does things";
    app_.CommandHelpTemplate = "HELP {{.Name}}\n";
    // The tab is not printed as such: the list comes out in aligned columns. What fills .Usage
    // here is a command's Description.
    app_.AppHelpTemplate = "{{.Name}}\n{{range .Commands}}  {{.Name}}\t{{.Usage}}\n{{end}}";
    app_.Out = &out_;
    app_.Err = &err_;
    Command rm;
    rm.Name = "rm";
    rm.Description = "Remove";
    rm.Flags = {{Flag::Kind::Bool, "f", "force"}, {Flag::Kind::String, "name", "a name"}};
    rm.Action = [this](Context& c) {
      ran_ = true;
      args_ = c.Args();
      force_ = c.Bool("f");
      name_ = c.String("name");
      // Reads a flag that "rm" does not define, which must give empty text and not fail.
      undefined_ = c.String("nope");
    };
    // Has no action: it serves the command list and flag lookups, and its long name sets the
    // column width.
    Command list;
    list.Name = "list-all";
    list.Description = "List everything";
    app_.Commands = {rm, list};
  }

  // Puts a program name in front, as argv has one. It differs from app_.Name, so help that prints
  // "tool" shows the name is not taken from the line. FlagOn, in contrast, gets lines without it.
  std::optional<int> Run(std::vector<std::string> args) {
    args.insert(args.begin(), "kube");
    return app_.Run(args);
  }

  App app_;
  std::ostringstream out_, err_;
  bool ran_ = false, force_ = false;
  std::vector<std::string> args_;
  std::string name_, undefined_;
};

TEST_F(AppTest, FlagsGoBeforeOrAfterArgumentsInEitherDashForm) {
  struct Case {
    std::vector<std::string> line;
    std::vector<std::string> args;
    bool force;
    std::string name;
  } cases[] = {
      {{"rm", "a", "-f"}, {"a"}, true, ""},
      {{"rm", "--f", "a", "b"}, {"a", "b"}, true, ""},
      {{"rm", "a", "--name", "x"}, {"a"}, false, "x"},
      {{"rm", "-name=x", "a"}, {"a"}, false, "x"},
      {{"rm", "--name=", "a"}, {"a"}, false, ""},
      {{"rm", "--name=a=b"}, {}, false, "a=b"},
      {{"rm", "--name", "-f"}, {}, false, "-f"},  // a text flag takes the next argument whole
      {{"rm", "--name", "x", "--name", "y"}, {}, false, "y"},  // the last value wins
      {{"rm", "-f=false", "a"}, {"a"}, false, ""},
      {{"rm", "a", "--", "-f", "--name"}, {"a", "-f", "--name"}, false, ""},
      {{"rm", "--"}, {}, false, ""},
      {{"rm", "-", ""}, {"-", ""}, false, ""},
      {{"rm", "caf\xc3\xa9", "\xff\xfe"}, {"caf\xc3\xa9", "\xff\xfe"}, false, ""},
      {{"rm", std::string(1 << 20, 'a')}, {std::string(1 << 20, 'a')}, false, ""},
      {{"rm", "--name", std::string(1 << 20, 'n')}, {}, false, std::string(1 << 20, 'n')},
  };
  for (const auto& c : cases) {
    // Reset so that an earlier case's run cannot pass for this one. The flag copies need no reset,
    // since the action overwrites them.
    ran_ = false;
    args_.clear();
    EXPECT_EQ(Run(c.line), std::nullopt);
    EXPECT_TRUE(ran_) << c.line.size();
    EXPECT_EQ(args_, c.args);
    EXPECT_EQ(force_, c.force);
    // Read before the run, the line says what the run sees.
    EXPECT_EQ(app_.FlagOn(c.line, "f"), c.force);
    EXPECT_EQ(name_, c.name);
    EXPECT_EQ(undefined_, "");
  }
  // Neither stream is cleared in the loop, so this covers all the lines above: a good line prints
  // nothing of its own.
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "");
}

// A flag such as --json chooses how the run reports, a refused line
// included: it is read on past what the parser refuses.
TEST_F(AppTest, AFlagIsReadAlsoFromALineTheParserRefuses) {
  EXPECT_FALSE(app_.FlagOn({}, "f"));
  EXPECT_FALSE(app_.FlagOn({"list-all", "-f"}, "f"));         // not its flag: the line fails
  EXPECT_FALSE(app_.FlagOn({"nope", "-f"}, "f"));             // no such command
  EXPECT_TRUE(app_.FlagOn({"rm", "-f", "--bad"}, "f"));       // the line does not parse
  EXPECT_TRUE(app_.FlagOn({"rm", "--bad", "x", "-f"}, "f"));  // an undefined flag takes no value
  // Neither the bad syntax nor the unreadable value ends the reading, so the last -f still counts.
  EXPECT_TRUE(app_.FlagOn({"rm", "---x", "-f=maybe", "-f"}, "f"));
  EXPECT_FALSE(app_.FlagOn({"rm", "--bad", "--", "-f"}, "f"));      // "--" still ends the flags
  EXPECT_FALSE(app_.FlagOn({"rm", "--bad", "--name", "-f"}, "f"));  // still a value
  EXPECT_FALSE(app_.FlagOn({"rm", "--name", "-f"}, "f"));           // the value of another flag
  EXPECT_FALSE(app_.FlagOn({"rm", "--name=true"}, "name"));         // not a boolean flag
  EXPECT_TRUE(app_.FlagOn({"rm", "x", "--f=true"}, "f"));
  // Asking for a flag must not run the command.
  EXPECT_FALSE(ran_);
}

// Messages name a flag with one dash and without its value, so --zz=1 is reported as -zz; bad
// syntax is quoted whole, as in -=x.
TEST_F(AppTest, BadFlagsPrintIncorrectUsageAndTheHelpWithoutRunning) {
  struct Case {
    std::vector<std::string> line;
    std::string want;
  } cases[] = {
      {{"rm", "-x"}, "Incorrect Usage: flag provided but not defined: -x\n\nHELP rm\n"},
      {{"rm", "a", "--zz=1"}, "Incorrect Usage: flag provided but not defined: -zz\n\nHELP rm\n"},
      {{"rm", "--name"}, "Incorrect Usage: flag needs an argument: -name\n\nHELP rm\n"},
      {{"rm", "-f=maybe"},
       "Incorrect Usage: invalid boolean value \"maybe\" for -f: parse error\n\nHELP rm\n"},
      {{"rm", "---f"}, "Incorrect Usage: bad flag syntax: ---f\n\nHELP rm\n"},
      {{"rm", "-=x"}, "Incorrect Usage: bad flag syntax: -=x\n\nHELP rm\n"},
  };
  for (const auto& c : cases) {
    out_.str("");
    ran_ = false;
    EXPECT_EQ(Run(c.line), 1);
    EXPECT_FALSE(ran_);
    EXPECT_EQ(out_.str(), c.want);
  }
}

// A script sees from the exit code alone whether the command ran: a line the
// parser refuses is a failure, help that was asked for is not.
TEST_F(AppTest, TheExitCodeTellsARefusedLineFromHelpAndAnUnknownCommand) {
  // No code means that the app asks for no particular exit. The whole line is parsed before help
  // is given, so "rm -h --name" is 1, while an unknown command is found before its flags are
  // looked at, so "nope -x" is 3.
  struct Case {
    std::vector<std::string> line;
    std::optional<int> code;
    bool ran;
  } cases[] = {
      {{"rm", "a", "-f"}, std::nullopt, true},
      {{"rm", "--", "--bad"}, std::nullopt, true},
      {{"rm", "-x"}, 1, false},
      {{"rm", "--name"}, 1, false},
      {{"rm", "-f=maybe"}, 1, false},
      {{"rm", "---f"}, 1, false},
      {{"rm", "--bad", "--help"}, 1, false},
      {{"--bad"}, 1, false},
      {{"-x", "rm"}, 1, false},
      {{"rm", "--help"}, std::nullopt, false},
      {{"rm", "-h", "--name"}, 1, false},
      {{"help", "rm"}, std::nullopt, false},
      {{"help", "--bad"}, std::nullopt, false},
      {{"--help"}, std::nullopt, false},
      {{}, std::nullopt, false},
      {{"nope", "-x"}, 3, false},
      {{"help", "nope"}, 3, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.line) shown += " " + a;
    ran_ = false;
    EXPECT_EQ(Run(c.line), c.code) << shown;
    EXPECT_EQ(ran_, c.ran) << shown;
  }
}

TEST_F(AppTest, ARefusedLineCanBeReportedInAFormOfItsOwn) {
  std::vector<std::string> reported;
  // Takes the place of the printed usage error and help; the exit code stays 1. The text comes
  // without the "Incorrect Usage: " prefix, and is copied because a view does not own it.
  app_.UsageError = [&reported](const Command& command, std::string_view error) {
    reported.push_back(command.Name + ": " + std::string(error));
  };
  EXPECT_EQ(Run({"rm", "a", "--zz=1"}), 1);
  EXPECT_EQ(Run({"rm", "--name"}), 1);
  EXPECT_EQ(reported, (std::vector<std::string>{"rm: flag provided but not defined: -zz",
                                                "rm: flag needs an argument: -name"}));
  EXPECT_FALSE(ran_);
  EXPECT_EQ(out_.str(), "");
  // Help that was asked for is not a refusal: it is printed as always.
  EXPECT_EQ(Run({"rm", "--help"}), std::nullopt);
  EXPECT_EQ(out_.str(), "HELP rm\n");
  EXPECT_EQ(reported.size(), 2u);
}

TEST_F(AppTest, HelpFlagAndHelpCommand) {
  for (auto line : std::vector<std::vector<std::string>>{
           {"rm", "--help"}, {"rm", "a", "-h"}, {"help", "rm"}, {"h", "rm"}}) {
    out_.str("");
    ran_ = false;
    EXPECT_EQ(Run(line), std::nullopt);
    EXPECT_FALSE(ran_);
    EXPECT_EQ(out_.str(), "HELP rm\n");
  }
  for (auto line : std::vector<std::vector<std::string>>{{}, {"help"}, {"--help"}, {"-h"}}) {
    out_.str("");
    EXPECT_EQ(Run(line), std::nullopt);
    // Names are padded to the longest plus two blanks: "list-all" has 8 letters, so descriptions
    // start 10 columns after the indent.
    EXPECT_EQ(out_.str(), "tool\n  rm        Remove\n  list-all  List everything\n");
  }
}

TEST_F(AppTest, UnknownCommandEndsWithThreeOnTheErrorOutput) {
  // An empty name is an unknown command, unlike an empty line, which prints help. Names match in
  // full and by case.
  for (std::string name : {"nope", "", "RM", "help-me"}) {
    err_.str("");
    EXPECT_EQ(Run({name, "x"}), 3);
    EXPECT_EQ(err_.str(), "No help topic for '" + name + "'\n");
  }
  err_.str("");
  EXPECT_EQ(Run({"help", "nope"}), 3);
  EXPECT_EQ(err_.str(), "No help topic for 'nope'\n");
  EXPECT_FALSE(ran_);
  EXPECT_EQ(out_.str(), "");
}

// A bare leading zero means octal, so "010" is 8 and "08" fails. Underscores pass only after a
// base prefix. The whole text must be a number within 64 signed bits; otherwise there is no value,
// never a clamped one.
TEST(ParseIntWithBasePrefix, ReadsTheBaseFromThePrefix) {
  struct Case {
    const char* in;
    std::optional<int64_t> want;
  } cases[] = {
      {"16", 16},
      {"0x10", 16},
      {"0X1f", 31},
      {"010", 8},
      {"0o17", 15},
      {"0b101", 5},
      {"-0x10", -16},
      {"+7", 7},
      {"0", 0},
      {"0x_1_0", 16},
      {"1_000", {}},
      {"abc", {}},
      {"08", {}},
      {"0x", {}},
      {"", {}},
      {"-", {}},
      {"1 ", {}},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", {}},
      {"99999999999999999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIntWithBasePrefix(c.in), c.want) << c.in;
}

TEST_F(AppTest, IntegerFlagsReadZeroWhenUnreadable) {
  Command c;
  c.Name = "n";
  c.Flags = {{Flag::Kind::String, "workers", ""}};
  // Each wanted value differs from the one before it (-1, 2, 0, 8, 0), so a stale result from an
  // action that did not run would show in the loop.
  int64_t got = -1;
  c.Action = [&](Context& ctx) { got = ctx.Int("workers"); };
  app_.Commands.push_back(c);
  for (auto [text, want] :
       std::vector<std::pair<std::string, int64_t>>{{"0x2", 2}, {"abc", 0}, {"010", 8}, {"", 0}}) {
    EXPECT_EQ(Run({"n", "--workers", text}), std::nullopt);
    EXPECT_EQ(got, want) << text;
  }
  // A flag left out reads as 0 too, so an action cannot tell it from unreadable text or a real
  // zero by Int alone.
  EXPECT_EQ(Run({"n"}), std::nullopt);
  EXPECT_EQ(got, 0);
}

}  // namespace
}  // namespace nbsdk::cli
