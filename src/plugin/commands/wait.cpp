/*
 * Reads and prints durations, and runs the loop that watches work at the service. RequestedWait
 * turns the flags into a timeout; WaitUntil then pauses, calls the caller's poll, shows the state,
 * and goes on, returns or ends the run. The loop takes its clock, sleep and interrupt test from a
 * WaitWorld, and the shorter WaitUntil fills that with the process's own.
 */
#include "plugin/commands/wait.h"

#include <algorithm>
#include <cctype>

#include "nimbara-cli-sdk/common/ascii/ascii.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/common/timing/timing.h"
#include "nimbara-cli-sdk/nimbara/terminal/console.h"
#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"
#include "nimbara-cli-sdk/nimbara/trace/trace.h"
#include "nimbara-cli-sdk/plugin/run_failure.h"
#include "plugin/commands/json_output.h"

namespace kelvane::commands {
namespace {

using nbsdk::strfmt::Sprintf;
using std::chrono::duration_cast;
using std::chrono::seconds;

// Between looks the status line's clock still moves on a terminal, and an
// interrupt is noticed within this.
constexpr WaitDuration kSlice = std::chrono::milliseconds(100);

}  // namespace

// Each pass takes one number with its unit and adds it to the total: "1h30m" is 3600000 + 1800000
// = 5400000 ms. Units may repeat and come in any order, and a number without a unit spoils the
// whole text. "0s" parses as zero, which RequestedWait then refuses.
std::optional<WaitDuration> ParseWaitDuration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  WaitDuration total{0};
  while (!text.empty()) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    // More digits than any sane wait has would only overflow.
    if (digits == 0 || digits > 9) return std::nullopt;
    // At most nine digits get this far, so stoll cannot go out of range.
    const long long n = std::stoll(std::string(text.substr(0, digits)));
    text.remove_prefix(digits);
    WaitDuration unit;
    // Tested before "m", or "250ms" would be taken as 250 minutes and then fail on the "s" left
    // over.
    if (text.starts_with("ms")) {
      unit = std::chrono::milliseconds(1);
      text.remove_prefix(2);
    } else if (text.starts_with("h")) {
      unit = std::chrono::hours(1);
      text.remove_prefix(1);
    } else if (text.starts_with("m")) {
      unit = std::chrono::minutes(1);
      text.remove_prefix(1);
    } else if (text.starts_with("s")) {
      unit = std::chrono::seconds(1);
      text.remove_prefix(1);
    } else {
      return std::nullopt;
    }
    total += n * unit;
  }
  return total;
}

// Fractions of a second are dropped, so 1999 ms gives "1s". For 3725 s the parts are 3725 / 3600 =
// 1, 125 / 60 = 2 and 3725 % 60 = 5, giving "1h02m05s".
std::string FormatWaitDuration(WaitDuration d) {
  const long long s = duration_cast<seconds>(d).count();
  if (s < 60) return Sprintf("%ds", s);
  if (s < 3600) return Sprintf("%dm%02ds", s / 60, s % 60);
  return Sprintf("%dh%02dm%02ds", s / 3600, s % 3600 / 60, s % 60);
}

std::optional<WaitDuration> RequestedWait(const Context& c, UI& ui) {
  const std::string timeout = c.String("timeout");
  // A --timeout decides alone; --wait is looked at only without it.
  if (timeout.empty()) {
    if (!GetFlag("wait", c)) return std::nullopt;
    return kDefaultWaitTimeout;
  }
  const auto d = ParseWaitDuration(timeout);
  if (!d || d->count() <= 0)
    FailWithError(
        Sprintf("Invalid --timeout %q: give a duration such as 90s, 10m or 1h30m", timeout), ui);
  return *d;
}

WaitWorld SystemWaitWorld(const std::function<bool()>& interrupted) {
  WaitWorld world;
  world.now = [] { return std::chrono::steady_clock::now(); };
  world.sleep = [](WaitDuration d) { nbsdk::timing::SleepFor(d); };
  world.interrupted = interrupted;
  world.terminal = nbsdk::terminal::isTerminal(1);
  return world;
}

WaitDuration WaitPause(int look) {
  // 2 s, 3 s, 4.5 s, ... in milliseconds, so the steps stay exact.
  long long pause = 2000;
  // Looks 0 to 4 give 2000, 3000, 4500, 6750 and 10125; look 5 reaches 15187, which the min below
  // cuts to 15000. The bound in the condition also keeps a late look from overflowing.
  for (int i = 0; i < look && pause < 15000; ++i) pause = pause * 3 / 2;
  return std::chrono::milliseconds(std::min(pause, 15000LL));
}

bool FailedState(std::string_view state) {
  return nbsdk::ascii::ContainsFolded(state, "fail");
}

void WaitUntil(UI& ui, std::string_view subject, WaitDuration timeout,
               const std::function<WaitState()>& poll, const WaitWorld& world) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = world.now();
  // Fixed before the first pause, so pauses and slow polls both count against the timeout.
  const Clock::time_point deadline = start + timeout;
  // The service's words: shown on one line, controls made visible.
  const auto visible = [](std::string_view text) {
    return nbsdk::terminal::EscapeControls(text, nbsdk::terminal::TextShape::Line);
  };
  // With --json standard output holds the command's document alone: the
  // wait says nothing there, and its failures are JSON errors.
  const bool quiet = JSONOutput();
  std::string state;    // the last state seen
  std::string printed;  // the last state printed, off a terminal
  bool lineOpen = false;
  const auto elapsed = [&] {
    return FormatWaitDuration(duration_cast<WaitDuration>(world.now() - start));
  };
  const auto statusLine = [&] {
    return Sprintf("%s: %s (%s)", subject, visible(state.empty() ? "waiting" : state), elapsed());
  };
  const auto redraw = [&] {
    if (quiet) return;
    std::ostream& out = ui.Writer();
    // The return goes to the start of the line and the escape clears it, so a short status leaves
    // nothing of a longer one. No newline follows, which is why lineOpen is kept.
    out << "\r\x1b[K" << statusLine();
    out.flush();
    lineOpen = true;
  };
  // Does nothing when no status line is open, so each way out can call it before printing.
  const auto closeLine = [&] {
    if (!lineOpen) return;
    ui.Writer() << '\n';
    lineOpen = false;
  };
  const auto stopOnInterrupt = [&] {
    if (!world.interrupted()) return;
    closeLine();
    const std::string stopped =
        Sprintf("Stopped waiting for %s%s. The operation goes on at the service.", subject,
                state.empty() ? "" : " (" + visible(state) + ")");
    // The exit code a shell gives a command that Ctrl-C ended.
    if (quiet) FailWithJSONError(stopped, {}, 130);
    ui.Say("%s", stopped);
    // A decimal text ends the run with that exit code.
    nbsdk::plugin::RaiseFailure("130");
  };

  if (!quiet) ui.Say("Waiting for %s...", subject);
  int unanswered = 0;
  for (int look = 0;; ++look) {
    // The pause is cut at the deadline: with a 4 s timeout and instant polls, the looks come at 2
    // s and 4 s, not at 2 s and 5 s.
    const Clock::time_point next = std::min(world.now() + WaitPause(look), deadline);
    Clock::time_point redrawn = world.now();
    for (Clock::time_point t = world.now(); t < next; t = world.now()) {
      stopOnInterrupt();
      // Moves only the elapsed time; the state stays as the last answered look left it.
      if (world.terminal && lineOpen && t - redrawn >= std::chrono::seconds(1)) {
        redraw();
        redrawn = t;
      }
      world.sleep(std::min<WaitDuration>(duration_cast<WaitDuration>(next - t), kSlice));
    }
    stopOnInterrupt();
    const WaitState now = poll();
    // An interrupt during the poll wins over its result, even over Done.
    stopOnInterrupt();
    if (now.kind == WaitState::Kind::Unanswered) {
      if (++unanswered >= kMaxUnansweredLooks) {
        closeLine();
        FailWithError(now.failure, ui);
      }
      nbsdk::trace::Logger().Printf("a look at the service failed; looking again: %s", now.failure);
      // When time runs out on an unanswered look, the run ends with that look's own failure and
      // not the timeout message.
      if (world.now() >= deadline) {
        closeLine();
        FailWithError(now.failure, ui);
      }
      continue;
    }
    // Only failures in a row count: two, then an answer, then two more do not end the wait.
    unanswered = 0;
    state = now.text;
    if (world.terminal) {
      redraw();
    } else if (!quiet && state != printed) {
      ui.Say("%s", statusLine());
      printed = state;
    }
    switch (now.kind) {
      case WaitState::Kind::Done:
        closeLine();
        if (!quiet) ui.Ok();
        return;
      case WaitState::Kind::Failed:
        closeLine();
        // Does not return, so control never falls into the next case.
        FailWithError(now.failure, ui);
      case WaitState::Kind::Going:
      case WaitState::Kind::Unanswered:
        break;
    }
    // Tested after the look, so work found done at the deadline still succeeds, and even a very
    // short timeout gets one look.
    if (world.now() >= deadline) {
      closeLine();
      FailWithError(Sprintf("Timed out after %s waiting for %s%s. The operation goes on at the "
                            "service.",
                            FormatWaitDuration(timeout), subject,
                            state.empty() ? "" : " (" + visible(state) + ")"),
                    ui);
    }
  }
}

void WaitUntil(UI& ui, std::string_view subject, WaitDuration timeout,
               const std::function<WaitState()>& poll) {
  // Must live as long as the wait, because the lambda below holds a reference to it.
  const nbsdk::terminal::DeferredInterrupts interrupts;
  WaitUntil(ui, subject, timeout, poll,
            SystemWaitWorld([&interrupts] { return interrupts.Interrupted(); }));
}

}  // namespace kelvane::commands
