/*
 * Checks the helpers that commands use to report failures, read required flags, confirm an
 * operation and make sure an account is set. A helper ends the command by throwing RunFailure once
 * its message is printed, so most tests run it inside Failing(), which catches the exception and
 * returns the output. Helpers that read flags run as the Action of a small cli::App, so their
 * flags go through real parsing. Input comes from strings and output goes to string streams.
 */
#include "plugin/commands/utils.h"

#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/plugin/run_failure.h"
#include "plugin/commands/json_output.h"
#include "support/fake_context.h"
#include "support/process.h"

namespace kelvane::commands {
namespace {

class UtilsTest : public testing::Test {
 protected:
  // With colours off, the expected texts need no escape codes. TearDown passes nullopt to drop the
  // override, so it does not carry over into other tests.
  void SetUp() override { nbsdk::terminal::ForceColorsForTesting(false); }
  void TearDown() override { nbsdk::terminal::ForceColorsForTesting(std::nullopt); }

  // Runs `body`, expecting the run's failure with an empty text; returns the output.
  template <class F>
  std::string Failing(F body, const std::string& input = "") {
    // The result holds just what the body prints through the UI passed to it. A body that uses a
    // UI of its own gives "" here and has to be checked on its own stream.
    std::ostringstream out;
    auto ui = nbsdk::terminal::NewUI(std::make_shared<nbsdk::terminal::StringInput>(input), out);
    try {
      body(*ui);
      // Reached only when the body returns normally. ADD_FAILURE records the failure and goes on,
      // so the output is still returned for the caller's comparison.
      ADD_FAILURE() << "did not fail";
    } catch (const nbsdk::plugin::RunFailure& f) {
      EXPECT_EQ(f.Text(), "");
    }
    return out.str();
  }
};

TEST_F(UtilsTest, FailWithErrorPrintsPlainMessagesAndServiceReplies) {
  // A message that parses as a JSON object is taken as a service reply, with empty text for the
  // fields it lacks. An array, or an object with a field of the wrong type, falls back to a plain
  // message. The "50% done" row shows that a percent sign is not read as a format.
  struct Case {
    std::string message, want;
  } cases[] = {
      {"Cluster ID is required", "FAILED\nCluster ID is required\n\n"},
      {"50% done", "FAILED\n50% done\n\n"},
      {R"({"incidentID":"i-1","code":"E42","description":"No such cluster","type":"user"})",
       "FAILED\n\nNo such cluster (E42)\nIncident ID: i-1\n"},
      {R"({"code":"E1","description":"no incident"})",
       "FAILED\n\nno incident (E1)\nIncident ID: \n"},
      {R"({"unrelated":true})", "FAILED\n\n ()\nIncident ID: \n"},
      {R"({"incidentID":5})", "FAILED\n{\"incidentID\":5}\n\n"},  // wrong type: a plain message
      {"[1,2]", "FAILED\n[1,2]\n\n"},
      // A service's text shows its control characters as escapes; a message
      // keeps its line feeds and tabs, the code and incident id stay one line.
      {R"({"incidentID":"i\u001b[8m\n2","code":"E\u0007","description":"gone\u001b]0;t\u0007\n\tnext"})",
       "FAILED\n\ngone\\x1b]0;t\\x07\n\tnext (E\\x07)\nIncident ID: i\\x1b[8m\\x0a2\n"},
      {"<p>\x9b"
       "2J\rdown\xc2\x9b</p>\n",
       "FAILED\n<p>\\x9b2J\\x0ddown\\u009b</p>\n\n\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Failing([&](UI& ui) { FailWithError(c.message, ui); }), c.want) << c.message;
}

TEST_F(UtilsTest, RequiredFlagsFallBackOrFail) {
  nbsdk::cli::App app;
  nbsdk::cli::Command cmd;
  cmd.Name = "x";
  cmd.Flags = {{nbsdk::cli::Flag::Kind::String, "workers", ""},
               {nbsdk::cli::Flag::Kind::String, "name", ""}};
  std::ostringstream sink;
  auto ui = nbsdk::terminal::NewUI(std::make_shared<nbsdk::terminal::StringInput>(""), sink);
  std::optional<int64_t> got_int;
  std::string got_text;
  cmd.Action = [&](nbsdk::cli::Context& c) {
    got_int = GetRequiredInt("workers", 1, c, *ui);
    got_text = GetRequiredString("name", "dflt", c, *ui);
  };
  app.Commands = {cmd};
  app.Out = &sink;
  app.Err = &sink;
  // The prefix sets the base, so 0x10 is 16 and 010 is octal 8. Text that is no number and a plain
  // 0 both count as not given and yield the default 1.
  for (auto [value, want] : std::vector<std::pair<std::string, int64_t>>{
           {"0x10", 16}, {"010", 8}, {"abc", 1}, {"0", 1}, {"3", 3}}) {
    app.Run({"kube", "x", "--workers", value});
    EXPECT_EQ(got_int, want) << value;
    EXPECT_EQ(got_text, "dflt");
  }

  // With no default to fall back on, the same 0 now ends the command.
  cmd.Action = [&](nbsdk::cli::Context& c) { GetRequiredInt("workers", std::nullopt, c, *ui); };
  // The list holds a copy of cmd, so a new Action takes effect only once the list is set again.
  app.Commands = {cmd};
  // Empty because the Action prints through the outer ui into sink, not through the UI that
  // Failing() made.
  EXPECT_EQ(Failing([&](UI&) { app.Run({"kube", "x", "--workers", "0"}); }), "");
  EXPECT_EQ(sink.str(), "FAILED\nParameter --workers is required\n\n");

  sink.str("");
  cmd.Action = [&](nbsdk::cli::Context& c) {
    // This flag is not declared in cmd.Flags, and it is reported just like a declared one without
    // a value.
    GetRequiredString("undefined", std::nullopt, c, *ui);
  };
  app.Commands = {cmd};
  Failing([&](UI&) { app.Run({"kube", "x"}); });
  EXPECT_EQ(sink.str(), "FAILED\nParameter --undefined is required\n\n");
}

TEST_F(UtilsTest, ConfirmOperationAsksUnlessForced) {
  nbsdk::cli::App app;
  nbsdk::cli::Command cmd;
  cmd.Name = "rm";
  cmd.Flags = {{nbsdk::cli::Flag::Kind::Bool, "f", ""}};
  std::ostringstream out;
  // The Action captures this pointer by reference, so each part below can put in a UI with another
  // answer without building the command again.
  std::shared_ptr<UI> ui;
  bool went_ahead = false;
  cmd.Action = [&](nbsdk::cli::Context& c) {
    ConfirmOperation("Remove the cluster? [c1]", c, *ui);
    went_ahead = true;
  };
  app.Commands = {cmd};
  app.Out = &out;
  app.Err = &out;

  // There is no input to read, and the output must stay empty: -f skips the question itself, not
  // just the wait for an answer.
  ui = nbsdk::terminal::NewUI(std::make_shared<nbsdk::terminal::StringInput>(""), out);
  app.Run({"kube", "rm", "-f"});
  EXPECT_TRUE(went_ahead);
  EXPECT_EQ(out.str(), "");

  ui = nbsdk::terminal::NewUI(std::make_shared<nbsdk::terminal::StringInput>("y\n"), out);
  went_ahead = false;
  app.Run({"kube", "rm"});
  EXPECT_TRUE(went_ahead);
  // The answer taken from the string input is echoed after the prompt, which is why the expected
  // text contains it.
  EXPECT_EQ(out.str(), "Remove the cluster? [c1] (Y/N)> y\n");

  out.str("");
  ui = nbsdk::terminal::NewUI(std::make_shared<nbsdk::terminal::StringInput>("n\n"), out);
  went_ahead = false;
  Failing([&](UI&) { app.Run({"kube", "rm"}); });
  // Still false because ConfirmOperation throws, so the line after it in the Action is never
  // reached.
  EXPECT_FALSE(went_ahead);
  EXPECT_EQ(out.str(), "Remove the cluster? [c1] (Y/N)> n\nFAILED\nOperation cancelled\n\n");
}

// A script cannot answer, and the question would break its document: with
// --json the question is never asked, even with an answer waiting.
TEST_F(UtilsTest, WithJSONConfirmOperationFailsAtOnceNamingTheFlag) {
  nbsdk::cli::App app;
  nbsdk::cli::Command cmd;
  cmd.Name = "rm";
  cmd.Flags = {{nbsdk::cli::Flag::Kind::Bool, "f", ""}};
  std::ostringstream out;
  std::shared_ptr<UI> ui;
  bool went_ahead = false;
  cmd.Action = [&](nbsdk::cli::Context& c) {
    ConfirmOperation("Remove the cluster? [c1]", c, *ui);
    went_ahead = true;
  };
  app.Commands = {cmd};
  app.Out = &out;
  app.Err = &out;
  ui = nbsdk::terminal::NewUI(std::make_shared<nbsdk::terminal::StringInput>("y\n"), out);

  // The setting outlives this call and is not tied to the app or the UI, so it is switched off
  // again below to keep later tests out of JSON mode.
  SetJSONOutput(true);
  std::ostringstream err;
  // The failure document goes to std::cerr and not to the UI, so its buffer is swapped to capture
  // it. The old buffer must be put back before err is destroyed, or std::cerr would be left with a
  // dangling pointer.
  std::streambuf* const saved = std::cerr.rdbuf(err.rdbuf());
  std::string exit;
  try {
    app.Run({"kube", "rm"});
  } catch (const nbsdk::plugin::RunFailure& f) {
    // In JSON mode the failure carries the text "1", not the empty text that Failing() expects, so
    // this test catches it by hand.
    exit = f.Text();
  }
  app.Run({"kube", "rm", "-f"});
  std::cerr.rdbuf(saved);
  SetJSONOutput(false);

  EXPECT_EQ(exit, "1");
  EXPECT_TRUE(went_ahead);  // -f still goes ahead
  EXPECT_EQ(out.str(), "");
  // The false argument makes parse return a discarded value instead of throwing, so the next check
  // can print the raw text when it is not JSON.
  const auto doc = nlohmann::ordered_json::parse(err.str(), nullptr, false);
  ASSERT_TRUE(doc.is_object()) << err.str();
  EXPECT_EQ(doc["error"]["message"],
            "Remove the cluster? [c1] needs an answer, and --json asks no questions: give -f to "
            "go ahead without it.");
  EXPECT_EQ(doc["error"]["flag"], "-f");
}

TEST_F(UtilsTest, FailWithUsagePrintsTheCommandHelp) {
  nbsdk::cli::App app;
  nbsdk::cli::Command cmd;
  cmd.Name = "cluster-subnet-add";
  std::ostringstream out;
  auto ui = nbsdk::terminal::NewUI(std::make_shared<nbsdk::terminal::StringInput>(""), out);
  cmd.Action = [&](nbsdk::cli::Context& c) { FailWithUsage(c, *ui); };
  app.Commands = {cmd};
  // A one-line template keeps the expected output short and independent of the built-in help
  // layout.
  app.CommandHelpTemplate = "HELP {{.Name}}\n";
  app.Out = &out;
  app.Err = &out;
  Failing([&](UI&) { app.Run({"kube", "cluster-subnet-add", "only-one"}); });
  EXPECT_EQ(out.str(), "FAILED\nIncorrect Usage.\n\nHELP cluster-subnet-add\n");
}

TEST_F(UtilsTest, AssertConfiguredNeedsAnAccount) {
  testsupport::TempDir dir;
  testsupport::FakeContext context(dir.path());
  std::ostringstream out;
  auto ui = nbsdk::terminal::NewUI(std::make_shared<nbsdk::terminal::StringInput>(""), out);
  context.account_id = "acc-1";
  EXPECT_TRUE(AssertConfigured(context, *ui));
  EXPECT_EQ(out.str(), "");
  context.account_id = "";
  // Uses the UI that Failing() passes in, so the message ends up in the returned output and not in
  // out.
  EXPECT_EQ(Failing([&](UI& u) { AssertConfigured(context, u); }),
            "FAILED\nThe client is not yet configured. Run `nb login`.\n\n");
}

}  // namespace
}  // namespace kelvane::commands
