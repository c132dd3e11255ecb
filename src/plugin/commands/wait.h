#pragma once

// --wait: after a request that starts work at the service (a cluster to
// create or remove, workers to add, reboot, reload or remove), looks at the
// service again and again until the work has reached its end, has failed, or
// the time allowed has passed. On a terminal one status line is redrawn in
// place; elsewhere a line is printed each time the state changes.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "nimbara-cli-sdk/nimbara/terminal/ui.h"
#include "plugin/commands/utils.h"

namespace kelvane::commands {

using WaitDuration = std::chrono::milliseconds;

// A duration as "90s", "10m", "1h30m" or "250ms": one or more decimal
// numbers, each with its unit (h, m, s, ms); none when the text is not one.
std::optional<WaitDuration> ParseWaitDuration(std::string_view text);
// "45s", "2m05s", "1h00m12s"; whole seconds.
std::string FormatWaitDuration(WaitDuration d);

inline constexpr WaitDuration kDefaultWaitTimeout = std::chrono::minutes(30);

// How long to wait, when the command line asks for a wait: --wait, or a
// --timeout, which implies it. A --timeout that is not a positive duration
// fails with a usage message.
std::optional<WaitDuration> RequestedWait(const Context& c, UI& ui);

// One look at the service.
struct WaitState {
  // Unanswered: the look itself failed (the service or the network did not
  // answer as it should); the wait looks again, and only gives up after
  // kMaxUnansweredLooks in a row.
  enum class Kind { Going, Done, Failed, Unanswered };
  Kind kind = Kind::Going;
  // What the status line shows, such as "deploying" or "1 of 3 workers
  // ready (provisioning)".
  std::string text;
  // For Failed: the message the run ends with.
  std::string failure;

  static WaitState Going(std::string text) { return {Kind::Going, std::move(text), ""}; }
  static WaitState Done(std::string text) { return {Kind::Done, std::move(text), ""}; }
  static WaitState Failed(std::string text, std::string failure) {
    return {Kind::Failed, std::move(text), std::move(failure)};
  }
  static WaitState Unanswered(std::string failure) {
    return {Kind::Unanswered, "", std::move(failure)};
  }
};

// A long wait outlives short troubles: a token that ran out between the
// local check and the service's, a dropped connection.
inline constexpr int kMaxUnansweredLooks = 3;

// What a wait needs of the world; tests give their own.
struct WaitWorld {
  std::function<std::chrono::steady_clock::time_point()> now;
  // Sleeps about this long; may return early.
  std::function<void(WaitDuration)> sleep;
  // Whether the user has interrupted the wait.
  std::function<bool()> interrupted;
  // Whether standard output is a terminal.
  bool terminal = false;
};
// The process's clock, sleep, interrupt (Ctrl-C) and standard output.
WaitWorld SystemWaitWorld(const std::function<bool()>& interrupted);

// The pause before each look, starting from the request: 2 s, then half as
// long again each time, at most 15 s.
WaitDuration WaitPause(int look);

// Looks with `poll` until it reports Done (returns), Failed or
// kMaxUnansweredLooks Unanswered in a row (the run fails with the last
// message), the timeout passes (the run fails, naming the last
// state) or the user interrupts (the run ends with exit code 130). A failed
// or interrupted wait says that the work goes on at the service. `subject`
// names what is waited for: "cluster demo", "workers of demo".
void WaitUntil(UI& ui, std::string_view subject, WaitDuration timeout,
               const std::function<WaitState()>& poll, const WaitWorld& world);

// The same in the process's world, Ctrl-C included.
void WaitUntil(UI& ui, std::string_view subject, WaitDuration timeout,
               const std::function<WaitState()>& poll);

// Whether a service state names a failure ("deploy_failed",
// "provision_FAILED", "Failed").
bool FailedState(std::string_view state);

}  // namespace kelvane::commands
