/*
 * Lists, shows, adds, reboots, reloads and removes the workers of a cluster. Run checks the login,
 * gets an endpoint and picks a helper by the command's name. The helpers that change workers read
 * the wait flags before they send anything; if a wait was asked for, they then give WaitUntil a
 * poll that runs lookAtWorkers on a WorkerWatch, with a fresh worker list at each look. With
 * --json they fetch the list once more at the end for the document.
 */
#include <algorithm>
#include <charconv>
#include <set>

#include "nimbara-cli-sdk/common/ascii/ascii.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "plugin/commands/handlers.h"
#include "plugin/commands/json_output.h"
#include "plugin/commands/output.h"
#include "plugin/commands/utils.h"
#include "plugin/commands/wait.h"
#include "plugin/resources/pellor/pellor.h"

namespace kelvane::commands {

using nbsdk::strfmt::Sprintf;
using nbsdk::terminal::EntityNameColor;
using resources::pellor::PellorEndpoint;

namespace {

// A failed worker points the user at the command that shows its error.
std::string statusCell(const lib::Worker& worker) {
  // Both signs are needed: a worker with an error text but another state, or a failed state but no
  // text to show, keeps its plain status.
  const bool failed =
      !worker.ErrorMessage.empty() && nbsdk::ascii::ContainsFolded(worker.State, "failed");
  if (!failed) return worker.Status;
  return Sprintf("%s, run `nb kl worker-get %s` for more info", worker.Status, worker.ID);
}

// The cluster is the last argument, so earlier ones are ignored.
void listWorkers(const Context& c, PellorEndpoint& endpoint, UI& ui) {
  if (JSONOutput()) {
    if (c.Args().empty()) FailWithUsage(c, ui);
    JSONList list;
    SucceedOrFail(
        endpoint.EachClusterWorker(
            c.Args().back(), [&](const lib::Worker& worker) { list.Add(RecordJSON(worker)); }),
        ui);
    PrintJSON(ui, std::move(list).Text());
    return;
  }
  ui.Say("%s", "Listing cluster workers...");
  if (c.Args().empty()) FailWithUsage(c, ui);
  // The rows are made as the workers arrive; the list itself is never held.
  auto table = ui.Table({"ID", "Public IP", "Private IP", "Machine Type", "State", "Status"});
  // Fails before OK and Print are reached, so a listing that breaks off half way shows no table.
  SucceedOrFail(
      endpoint.EachClusterWorker(
          c.Args().back(),
          [&](const lib::Worker& worker) {
            const std::string status = statusCell(worker);
            table->Add({DashView(worker.ID), DashView(worker.PublicIP), DashView(worker.PrivateIP),
                        DashView(worker.MachineType), DashView(worker.State), DashView(status)});
          }),
      ui);
  ui.Ok();
  table->Print();
}

void getWorker(const Context& c, PellorEndpoint& endpoint, UI& ui) {
  if (c.Args().empty()) FailWithMissing("Worker ID is required", c, ui);
  const std::string& id = c.Args()[0];
  if (JSONOutput()) {
    PrintJSON(ui, JSONText(RecordJSON(ValueOrFail(endpoint.GetWorker(id), ui))));
    return;
  }
  ui.Say("Retrieving worker %s...", EntityNameColor(id));
  const auto worker = ValueOrFail(endpoint.GetWorker(id), ui);
  ui.Ok();
  // Labels of eight or more characters take one tab and shorter ones two, which lines the values
  // up at tab stops of eight.
  ui.Say("%s", FieldLine("ID:", "\t\t", worker.ID));
  ui.Say("%s", FieldLine("State:", "\t\t", worker.State));
  ui.Say("%s", FieldLine("Status:", "\t\t", worker.Status));
  ui.Say("%s", FieldLine("Private VLAN:", "\t", worker.PrivateVlan));
  ui.Say("%s", FieldLine("Public VLAN:", "\t", worker.PublicVlan));
  ui.Say("%s", FieldLine("Private IP:", "\t", worker.PrivateIP));
  ui.Say("%s", FieldLine("Public IP:", "\t", worker.PublicIP));
  if (!worker.ErrorMessage.empty()) ui.Say("%s", FieldLine("Details:", "\t", worker.ErrorMessage));
}

// An optional sign, then decimal digits, and nothing else.
std::optional<int64_t> parseCount(const std::string& text) {
  std::string_view digits(text);
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // A sign alone is not a number.
  if (digits.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // The digits must be used up to the end, so "3x" fails. A second sign fails as well, since
  // from_chars takes none for an unsigned type, and so does a value past 64 bits.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // The negative side reaches one further: 2^63 against 2^63 - 1.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return std::nullopt;
  if (!negative) return static_cast<int64_t>(magnitude);
  // 2^63 does not fit in int64_t, so the lowest value is returned directly instead of being cast
  // and negated.
  return magnitude == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
}

// Which workers a wait watches, and what it waits for.
struct WorkerWatch {
  std::string cluster;
  // Named workers; when empty, every worker not in `before` (the ones an
  // add made), until `expected` of them are there.
  std::vector<std::string> ids;
  std::set<std::string> before;
  // As many as the command line asked for: a size_t would cut a count past
  // 2^32 down to a small one where it is 32 bits wide.
  uint64_t expected = 0;
  // Set when the workers in `ids` are to disappear from the list instead of becoming ready.
  bool removal = false;
};

// One look at the cluster's workers: the watched ones ready ("normal") or,
// for a removal, gone; any in a failed state fails the wait.
WaitState lookAtWorkers(PellorEndpoint& endpoint, const WorkerWatch& watch) {
  const auto workers = endpoint.GetClusterWorkers(watch.cluster);
  // Reported as Unanswered and not Failed, so that WaitUntil looks again before giving up.
  if (!workers) return WaitState::Unanswered(workers.Err().Message());
  std::size_t seen = 0, ready = 0;
  std::set<std::string> others;  // the states of the watched workers not yet there
  for (const lib::Worker& w : *workers) {
    const bool watched =
        watch.ids.empty() ? !watch.before.contains(w.ID)
                          : std::find(watch.ids.begin(), watch.ids.end(), w.ID) != watch.ids.end();
    if (!watched) continue;
    ++seen;
    // The first watched worker in a failed state ends the look before any counting, for a removal
    // too.
    if (FailedState(w.State)) {
      return WaitState::Failed(w.State,
                               Sprintf("Worker %s ended in state %s%s", w.ID, w.State,
                                       w.ErrorMessage.empty() ? "." : ": " + w.ErrorMessage));
    }
    if (w.State == "normal") {
      ++ready;
    } else {
      // A set names each state once, however many workers share it; "-" stands for an empty one.
      others.insert(w.State.empty() ? "-" : w.State);
    }
  }
  std::string pending;
  // With two states waiting this builds " (deploying, provisioning)", in sorted order; with none
  // it stays empty and adds nothing to the text.
  for (const auto& state : others) pending += (pending.empty() ? " (" : ", ") + state;
  if (!pending.empty()) pending += ")";
  if (watch.removal) {
    const std::size_t total = watch.ids.size();
    if (seen == 0) return WaitState::Done(Sprintf("%d of %d removed", total, total));
    // With three workers named and one still listed, this says "2 of 3 removed", followed by that
    // worker's state unless it is "normal".
    return WaitState::Going(Sprintf("%d of %d removed%s", total - seen, total, pending));
  }
  // An add skips this test, as its workers may take time to appear in the list.
  if (!watch.ids.empty() && seen < watch.ids.size()) {
    return WaitState::Failed(
        "", Sprintf("A worker waited for is no longer in cluster %s.", watch.cluster));
  }
  const uint64_t expected = watch.ids.empty() ? watch.expected : watch.ids.size();
  const std::string text = Sprintf("%d of %d ready%s", ready, expected, pending);
  // More ready workers than expected also end the wait, and an expected count of 0 is met at the
  // first look that finds no failure.
  if (ready >= expected) return WaitState::Done(text);
  return WaitState::Going(text);
}

void addWorkers(const Context& c, PellorEndpoint& endpoint, UI& ui) {
  SayProgress(ui, "Adding cluster workers...");
  const auto& args = c.Args();
  if (args.size() < 2) FailWithUsage(c, ui);
  // The count is the last argument and the cluster the one before it.
  const auto count = parseCount(args.back());
  if (!count) FailWithUsage(c, ui);
  const std::string& cluster = args[args.size() - 2];
  // Read before the request goes out, so a bad --timeout fails with nothing changed.
  const auto wait = RequestedWait(c, ui);
  // A negative count is raised to 0 for the watch, because the cast would turn -1 into 2^64 - 1.
  // The request below still gets the count as typed.
  WorkerWatch watch{cluster, {}, {}, static_cast<uint64_t>(std::max<int64_t>(*count, 0)), false};
  // The new workers are the ones that were not there before.
  if (wait)
    for (const lib::Worker& w : ValueOrFail(endpoint.GetClusterWorkers(cluster), ui))
      watch.before.insert(w.ID);
  // Must come after `before` is filled: a list fetched later could already hold new workers, and
  // the wait would then pass them over.
  SucceedOrFail(endpoint.AddClusterWorkers(cluster, *count), ui);
  OkUnlessJSON(ui);
  if (wait) {
    WaitUntil(ui, "new workers of " + cluster, *wait,
              [&] { return lookAtWorkers(endpoint, watch); });
  }
  // The reply to an add names no worker: the new ones are in the list.
  if (JSONOutput()) {
    JSONList list;
    for (const lib::Worker& w : ValueOrFail(endpoint.GetClusterWorkers(cluster), ui))
      list.Add(RecordJSON(w));
    PrintJSON(ui, std::move(list).Text());
  }
}

void updateWorkers(const Context& c, PellorEndpoint& endpoint, UI& ui) {
  const auto& args = c.Args();
  if (args.size() < 2) FailWithUsage(c, ui);
  const std::string& cluster = args[0];
  // The size check above leaves at least one worker here.
  const std::vector<std::string> ids(args.begin() + 1, args.end());
  const auto wait = RequestedWait(c, ui);

  std::string list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) list += (i ? " " : "") + ids[i];
  list += "]";
  // One question covers all the workers, for example "Update workers? [w1 w2]", and it comes
  // before the first request.
  ConfirmOperation(Sprintf("%s %v", ids.size() == 1 ? "Update worker?" : "Update workers?", list),
                   c, ui);

  const std::string& name = c.command().Name;
  // The requests go out one at a time in the order typed. The first that fails ends the run, with
  // those before it already made.
  for (const auto& id : ids) {
    SayProgress(ui, Sprintf("Updating %s...", id));
    if (name == "worker-rm") {
      SucceedOrFail(endpoint.RemoveClusterWorker(cluster, id), ui);
    } else {
      lib::Command command;
      if (name == "worker-reload") {
        command.Action = "reload";
      } else {
        // Run sends three command names here, so this branch is left for worker-reboot; --hard
        // picks the power cycle.
        command.Action = GetFlag("hard", c) ? "power_cycle" : "os_reboot";
      }
      SucceedOrFail(endpoint.UpdateClusterWorker(cluster, id, command), ui);
    }
    OkUnlessJSON(ui);
  }
  if (wait) {
    const bool removal = name == "worker-rm";
    // `before` and `expected` can stay empty, since lookAtWorkers goes by `ids` whenever there are
    // any.
    const WorkerWatch watch{cluster, ids, {}, 0, removal};
    WaitUntil(ui, (removal ? "removal of workers of " : "workers of ") + cluster, *wait,
              [&] { return lookAtWorkers(endpoint, watch); });
  }
  if (JSONOutput()) {
    PrintJSON(ui, JSONText(ActedOnWorkersJSON(
                      ids, ValueOrFail(endpoint.GetClusterWorkers(cluster), ui))));
  }
}

}  // namespace

// Reboot, reload and removal share updateWorkers, which reads the command's name again to choose
// its request.
void Worker::Run(const nbsdk::cli::Context& c) {
  AssertConfigured(context_, ui_);
  PellorEndpoint endpoint = resources::pellor::GetPellorEndpoint(context_, "", "");

  const std::string& name = c.command().Name;
  if (name == "workers") {
    listWorkers(c, endpoint, ui_);
  } else if (name == "worker-get") {
    getWorker(c, endpoint, ui_);
  } else if (name == "worker-add") {
    addWorkers(c, endpoint, ui_);
  } else if (name == "worker-reboot" || name == "worker-reload" || name == "worker-rm") {
    updateWorkers(c, endpoint, ui_);
  }
}

}  // namespace kelvane::commands
