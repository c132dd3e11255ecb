#include <algorithm>
#include <cctype>
#include <charconv>

#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "plugin/commands/handlers.h"
#include "plugin/commands/json_output.h"
#include "plugin/commands/output.h"
#include "plugin/commands/utils.h"
#include "plugin/resources/pellor/pellor.h"

namespace kelvane::commands {

using nbsdk::strfmt::Sprintf;
using nbsdk::terminal::EntityNameColor;
using resources::pellor::PellorEndpoint;

namespace {

// Whether `text` holds `word` (lower case) in any mix of cases. Asked for
// every row of a listing, so without a lowered copy.
bool containsFolded(std::string_view text, std::string_view word) {
  const auto fold = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [&](char a, char b) { return fold(a) == b; }) != text.end();
}

// A failed worker points the user at the command that shows its error.
std::string statusCell(const lib::Worker& worker) {
  const bool failed =
      !worker.ErrorMessage.empty() && containsFolded(worker.State, "failed");
  if (!failed) return worker.Status;
  return Sprintf("%s, run `nb kl worker-get %s` for more info", worker.Status, worker.ID);
}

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
  SucceedOrFail(endpoint.EachClusterWorker(c.Args().back(),
                                           [&](const lib::Worker& worker) {
                                             const std::string status = statusCell(worker);
                                             table->Add({DashView(worker.ID),
                                                         DashView(worker.PublicIP),
                                                         DashView(worker.PrivateIP),
                                                         DashView(worker.MachineType),
                                                         DashView(worker.State), DashView(status)});
                                           }),
                ui);
  ui.Ok();
  table->Print();
}

void getWorker(const Context& c, PellorEndpoint& endpoint, UI& ui) {
  if (c.Args().empty()) FailWithError("Worker ID is required", ui);
  const std::string& id = c.Args()[0];
  if (JSONOutput()) {
    PrintJSON(ui, JSONText(RecordJSON(ValueOrFail(endpoint.GetWorker(id), ui))));
    return;
  }
  ui.Say("Retrieving worker %s...", EntityNameColor(id));
  const auto worker = ValueOrFail(endpoint.GetWorker(id), ui);
  ui.Ok();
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
  if (digits.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return std::nullopt;
  if (!negative) return static_cast<int64_t>(magnitude);
  return magnitude == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
}

void addWorkers(const Context& c, PellorEndpoint& endpoint, UI& ui) {
  ui.Say("%s", "Adding cluster workers...");
  const auto& args = c.Args();
  if (args.size() < 2) FailWithUsage(c, ui);
  const auto count = parseCount(args.back());
  if (!count) FailWithUsage(c, ui);
  SucceedOrFail(endpoint.AddClusterWorkers(args[args.size() - 2], *count), ui);
  ui.Ok();
}

void updateWorkers(const Context& c, PellorEndpoint& endpoint, UI& ui) {
  const auto& args = c.Args();
  if (args.size() < 2) FailWithUsage(c, ui);
  const std::string& cluster = args[0];
  const std::vector<std::string> ids(args.begin() + 1, args.end());

  std::string list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) list += (i ? " " : "") + ids[i];
  list += "]";
  ConfirmOperation(Sprintf("%s %v", ids.size() == 1 ? "Update worker?" : "Update workers?", list),
                   c, ui);

  const std::string& name = c.command().Name;
  for (const auto& id : ids) {
    ui.Say("Updating %s...", id);
    if (name == "worker-rm") {
      SucceedOrFail(endpoint.RemoveClusterWorker(cluster, id), ui);
    } else {
      lib::Command command;
      if (name == "worker-reload") {
        command.Action = "reload";
      } else {
        command.Action = GetFlag("hard", c) ? "power_cycle" : "os_reboot";
      }
      SucceedOrFail(endpoint.UpdateClusterWorker(cluster, id, command), ui);
    }
    ui.Ok();
  }
}

}  // namespace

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
