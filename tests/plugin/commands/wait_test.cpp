/*
 * Checks how wait durations are read and shown, how the pause between looks grows, and the wait
 * loop itself on a clock that moves without real time passing. The fixture gives the loop its
 * clock, sleep, interrupt check and scripted answers, so a thirty-minute wait ends at once. Tests
 * then compare what was printed, when the looks came and how the run ended. The clock and the
 * recorded looks carry on into a second run within one test.
 */
#include "plugin/commands/wait.h"

#include <gtest/gtest.h>

#include <deque>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/plugin/run_failure.h"
#include "plugin/commands/json_output.h"

namespace kelvane::commands {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A duration is a run of whole numbers, each with its unit: 1m30s500ms is 60000 + 30000 + 500 =
// 90500 ms. One bad part makes the whole text nullopt, while 0s is a valid duration.
TEST(WaitDurationTest, ReadsUnitsAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<WaitDuration> want;
  } cases[] = {
      {"90s", seconds(90)},
      {"10m", std::chrono::minutes(10)},
      {"1h30m", std::chrono::minutes(90)},
      {"2h", std::chrono::hours(2)},
      {"250ms", milliseconds(250)},
      {"1m30s500ms", milliseconds(90500)},
      {"0s", seconds(0)},
      {"", std::nullopt},
      {"30", std::nullopt},
      {"m", std::nullopt},
      {"1.5h", std::nullopt},
      {"-5m", std::nullopt},
      {"5 m", std::nullopt},
      {"5d", std::nullopt},
      {"10000000000s", std::nullopt},
  };
  // 10000000000s is well formed but too long: it is 10^19 nanoseconds, more than a signed 64-bit
  // count holds.
  for (const auto& c : cases) EXPECT_EQ(ParseWaitDuration(c.text), c.want) << c.text;
  // Parts of a second are cut off, not rounded, and the units after the leading one keep two
  // digits.
  EXPECT_EQ(FormatWaitDuration(milliseconds(45900)), "45s");
  EXPECT_EQ(FormatWaitDuration(seconds(125)), "2m05s");
  EXPECT_EQ(FormatWaitDuration(seconds(3612)), "1h00m12s");
}

TEST(WaitDurationTest, PausesGrowByHalfFromTwoToFifteenSeconds) {
  std::vector<long long> pauses;
  // Each pause is 1.5 times the one before; after 10125 the next would be about 15187 and is
  // capped at 15000.
  for (int look = 0; look < 8; ++look) pauses.push_back(WaitPause(look).count());
  EXPECT_EQ(pauses, (std::vector<long long>{2000, 3000, 4500, 6750, 10125, 15000, 15000, 15000}));
}

TEST(WaitDurationTest, FailedStatesAreFoundInAnyCase) {
  for (const char* state : {"deploy_failed", "provision_FAILED", "Failed", "failure"})
    EXPECT_TRUE(FailedState(state)) << state;
  for (const char* state : {"normal", "deploying", "", "deleting"})
    EXPECT_FALSE(FailedState(state)) << state;
}

// A wait in a world of its own: time moves only when the wait sleeps, and
// the service answers from a script, one answer per look.
class WaitUntilTest : public testing::Test {
 protected:
  void SetUp() override { nbsdk::terminal::ForceColorsForTesting(false); }
  void TearDown() override { nbsdk::terminal::ForceColorsForTesting(std::nullopt); }

  WaitWorld World(bool terminal) {
    WaitWorld world;
    world.now = [this] { return now_; };
    world.sleep = [this](WaitDuration d) {
      sleeps_.push_back(d);
      now_ += d;
    };
    // Time stands still between sleeps, so an interrupt can only come due during a pause.
    world.interrupted = [this] { return interruptAt_ && now_ >= *interruptAt_; };
    world.terminal = terminal;
    return world;
  }

  // Runs the wait; returns the run's failure text (none when it returned).
  std::optional<std::string> Run(std::deque<WaitState> answers, WaitDuration timeout,
                                 bool terminal = false) {
    auto ui = nbsdk::terminal::NewUI(std::make_shared<nbsdk::terminal::StringInput>(""), out_);
    // The last answer stays in the queue and is given again on every later look, so a single Going
    // stands for a state that never changes. The queue must not start empty, as front() needs an
    // element.
    const auto poll = [&] {
      lookTimes_.push_back(std::chrono::duration_cast<milliseconds>(now_ - start_).count());
      WaitState next = answers.front();
      if (answers.size() > 1) answers.pop_front();
      return next;
    };
    try {
      WaitUntil(*ui, "cluster demo", timeout, poll, World(terminal));
    } catch (const nbsdk::plugin::RunFailure& f) {
      // An empty text still means that the run failed; only nullopt means that the wait returned
      // normally.
      return f.Text();
    }
    return std::nullopt;
  }

  std::chrono::steady_clock::time_point start_{};
  // Members are initialised in the order they are declared, so start_ has to stay above now_.
  std::chrono::steady_clock::time_point now_ = start_;
  std::optional<std::chrono::steady_clock::time_point> interruptAt_;
  std::vector<WaitDuration> sleeps_;
  std::vector<long long> lookTimes_;
  std::ostringstream out_;
};

TEST_F(WaitUntilTest, OffATerminalALineIsPrintedOnlyWhenTheStateChanges) {
  // The pauses 2, 3, 4.5 and 6.75 s add up to the look times below; the second and third deploying
  // print nothing.
  const auto failure = Run({WaitState::Going("deploying"), WaitState::Going("deploying"),
                            WaitState::Going("deploying"), WaitState::Done("normal")},
                           std::chrono::minutes(30));
  EXPECT_EQ(failure, std::nullopt);
  EXPECT_EQ(lookTimes_, (std::vector<long long>{2000, 5000, 9500, 16250}));
  EXPECT_EQ(out_.str(),
            "Waiting for cluster demo...\n"
            "cluster demo: deploying (2s)\n"
            "cluster demo: normal (16s)\n"
            "OK\n");
  // An interrupt is looked for at least ten times a second.
  for (const auto d : sleeps_) EXPECT_LE(d, milliseconds(100));
}

TEST_F(WaitUntilTest, OnATerminalOneLineIsRedrawnWithItsClock) {
  // The second look comes at 2 + 3 = 5 s. In between, the line is redrawn every second by
  // returning to its start and erasing it, and the line break comes only at the end.
  EXPECT_EQ(Run({WaitState::Going("1 of 2 ready (provisioning)"), WaitState::Done("2 of 2 ready")},
                std::chrono::minutes(30), /*terminal=*/true),
            std::nullopt);
  const std::string out = out_.str();
  EXPECT_EQ(out.rfind("Waiting for cluster demo...\n"
                      "\r\x1b[Kcluster demo: 1 of 2 ready (provisioning) (2s)"
                      "\r\x1b[Kcluster demo: 1 of 2 ready (provisioning) (3s)",
                      0),
            0u)
      << out;
  EXPECT_TRUE(
      out.ends_with("\r\x1b[Kcluster demo: 1 of 2 ready (provisioning) (4s)"
                    "\r\x1b[Kcluster demo: 2 of 2 ready (5s)\nOK\n"))
      << out;
}

TEST_F(WaitUntilTest, AFailedStateEndsTheRunWithItsMessage) {
  // The message is already printed, so the failure itself carries no text.
  EXPECT_EQ(Run({WaitState::Going("deploying"),
                 WaitState::Failed("deploy_failed", "Cluster demo ended in state deploy_failed.")},
                std::chrono::minutes(30)),
            "");
  EXPECT_EQ(out_.str(),
            "Waiting for cluster demo...\n"
            "cluster demo: deploying (2s)\n"
            "cluster demo: deploy_failed (5s)\n"
            "FAILED\nCluster demo ended in state deploy_failed.\n\n");
}

TEST_F(WaitUntilTest, ALookThatFailsIsTriedAgainUpToThreeTimesInARow) {
  EXPECT_EQ(Run({WaitState::Going("deploying"), WaitState::Unanswered("token expired"),
                 WaitState::Unanswered("connection reset"), WaitState::Done("normal")},
                std::chrono::minutes(30)),
            std::nullopt);
  EXPECT_EQ(out_.str(),
            "Waiting for cluster demo...\ncluster demo: deploying (2s)\n"
            "cluster demo: normal (16s)\nOK\n");
  // The clock still stands at 16.25 s here, yet the next run shows 5s: elapsed time counts from
  // the start of each wait. Without a fresh count after deploying, the run would end at "b", the
  // third failure in all.
  out_.str("");
  EXPECT_EQ(
      Run({WaitState::Unanswered("a"), WaitState::Going("deploying"), WaitState::Unanswered("b"),
           WaitState::Unanswered("c"), WaitState::Unanswered("no route to host")},
          std::chrono::minutes(30)),
      "");
  // The count starts again after an answer.
  EXPECT_EQ(out_.str(),
            "Waiting for cluster demo...\ncluster demo: deploying (5s)\n"
            "FAILED\nno route to host\n\n");
}

TEST_F(WaitUntilTest, TheTimeoutCutsThePauseAndNamesTheLastState) {
  // The second pause would be 3 s and end at 5 s, so it is cut to the 2 s that are left.
  EXPECT_EQ(Run({WaitState::Going("deploying")}, seconds(4)), "");
  // Looks at 2 s and, cut short, at the deadline.
  EXPECT_EQ(lookTimes_, (std::vector<long long>{2000, 4000}));
  EXPECT_EQ(out_.str(),
            "Waiting for cluster demo...\n"
            "cluster demo: deploying (2s)\n"
            "FAILED\nTimed out after 4s waiting for cluster demo (deploying). The operation goes "
            "on at the service.\n\n");
}

TEST_F(WaitUntilTest, AnInterruptStopsWaitingWithExitCode130) {
  // 2.5 s falls inside the pause that follows the look at 2 s, so there is no second look.
  interruptAt_ = start_ + milliseconds(2500);
  EXPECT_EQ(Run({WaitState::Going("deploying")}, std::chrono::minutes(30), /*terminal=*/true),
            "130");
  EXPECT_EQ(lookTimes_, (std::vector<long long>{2000}));
  EXPECT_TRUE(
      out_.str().ends_with("(2s)\nStopped waiting for cluster demo (deploying). The "
                           "operation goes on at the service.\n"))
      << out_.str();
}

// With --json standard output holds the command's document alone, on a
// terminal too: the wait prints nothing there, and how it ended is the
// JSON error on standard error with the run's exit code.
TEST_F(WaitUntilTest, WithJSONTheWaitPrintsNothingAndEndsInAJSONError) {
  struct Case {
    std::deque<WaitState> answers;
    bool interrupt;
    std::optional<std::string> exit;
    std::string message;  // of the JSON error; none when empty
  } cases[] = {
      {{WaitState::Going("deploying"), WaitState::Done("normal")}, false, std::nullopt, ""},
      {{WaitState::Failed("deploy_failed", "Cluster demo ended in state deploy_failed.")},
       false,
       "1",
       "Cluster demo ended in state deploy_failed."},
      {{WaitState::Going("deploying")},
       true,
       "130",
       "Stopped waiting for cluster demo (deploying). The operation goes on at the service."},
  };
  // The setting is not part of the fixture, so it is switched back at the end for the tests that
  // follow.
  SetJSONOutput(true);
  for (const bool terminal : {false, true}) {
    for (const auto& c : cases) {
      out_.str("");
      interruptAt_.reset();
      // Counted from now_ because earlier cases have already moved the clock past start_ + 2.5 s.
      if (c.interrupt) interruptAt_ = now_ + milliseconds(2500);
      std::ostringstream err;
      // The old buffer must be back before err goes out of scope, or std::cerr would write to a
      // destroyed one.
      std::streambuf* const saved = std::cerr.rdbuf(err.rdbuf());
      const auto exit = Run(c.answers, std::chrono::minutes(30), terminal);
      std::cerr.rdbuf(saved);
      EXPECT_EQ(exit, c.exit) << c.message;
      EXPECT_EQ(out_.str(), "") << c.message;
      if (c.message.empty()) {
        EXPECT_EQ(err.str(), "");
      } else {
        const auto doc = nlohmann::json::parse(err.str(), nullptr, false);
        // Text that does not parse gives a value that is no object, so it is compared as an empty
        // message instead of throwing.
        EXPECT_EQ(doc.is_object() ? doc["error"].value("message", "") : "", c.message) << err.str();
      }
    }
  }
  SetJSONOutput(false);
}

TEST_F(WaitUntilTest, TheServiceWordsStayOnTheStatusLine) {
  // Control characters are shown as \x1b and \x0a, so a state from the service can neither clear
  // the screen nor start a line of its own.
  EXPECT_EQ(Run({WaitState::Done("normal\x1b[2J\nnext")}, seconds(10)), std::nullopt);
  EXPECT_EQ(out_.str(),
            "Waiting for cluster demo...\ncluster demo: normal\\x1b[2J\\x0anext (2s)\nOK\n");
}

}  // namespace
}  // namespace kelvane::commands
