/*
 * Lists data centers, machine types, VLANs and subnets, binds a service instance to a namespace,
 * and registers cluster webhooks. Both Run methods check the login first, get an endpoint and
 * choose the work by the command's name. The helpers pass each reply through ValueOrFail or
 * SucceedOrFail, so the lines after that call deal with a good reply alone. With --json, the
 * progress words and tables give way to one JSON document.
 */
#include "plugin/commands/handlers.h"
#include "plugin/commands/json_output.h"
#include "plugin/commands/output.h"
#include "plugin/commands/utils.h"
#include "plugin/resources/configuration/configuration.h"
#include "plugin/resources/pellor/pellor.h"

namespace kelvane::commands {

using resources::pellor::PellorEndpoint;

namespace {

// With --json: the list as the document, each element in JSON.
template <class List>
void printJSONList(const List& records, UI& ui) {
  JSONList list;
  for (const auto& record : records) {
    // The loop variable is a const reference, so decay_t is needed for the type to match
    // std::string. The choice is made at compile time, so RecordJSON need not accept a plain
    // string.
    if constexpr (std::is_same_v<std::decay_t<decltype(record)>, std::string>) {
      list.Add(record);
    } else {
      list.Add(RecordJSON(record));
    }
  }
  PrintJSON(ui, std::move(list).Text());
}

void listDataCenters(PellorEndpoint& endpoint, UI& ui) {
  // Branches before the first Say, so that no progress line lands ahead of the document.
  if (JSONOutput()) return printJSONList(ValueOrFail(endpoint.GetDataCenters(), ui), ui);
  ui.Say("%s", "Getting data center list...");
  const auto dataCenters = ValueOrFail(endpoint.GetDataCenters(), ui);
  ui.Ok();
  auto table = ui.Table({"Data Center"});
  for (const auto& name : dataCenters) table->Add({name});
  table->Print();
}

void listMachineTypes(const Context& c, PellorEndpoint& endpoint, UI& ui) {
  if (!JSONOutput()) ui.Say("%s", "Getting machine types list...");
  // FailWithUsage does not return, so Args()[0] below has an element to read.
  if (c.Args().empty()) FailWithUsage(c, ui);
  if (JSONOutput())
    return printJSONList(ValueOrFail(endpoint.GetDataCenterMachineTypes(c.Args()[0]), ui), ui);
  const auto types = ValueOrFail(endpoint.GetDataCenterMachineTypes(c.Args()[0]), ui);
  ui.Ok();
  ui.Say("%s", "Machine Types");
  auto table =
      ui.Table({"Name", "Cores", "Memory", "Network Speed", "OS", "Storage", "Server Type"});
  for (const auto& t : types)
    table->Add({t.Name, t.Cores, t.Memory, t.NetworkSpeed, t.OS, t.Storage, t.ServerType});
  table->Print();
}

void listVLANs(const Context& c, PellorEndpoint& endpoint, UI& ui) {
  if (!JSONOutput()) ui.Say("%s", "Getting VLAN list...");
  if (c.Args().empty()) FailWithUsage(c, ui);
  if (JSONOutput())
    return printJSONList(ValueOrFail(endpoint.GetDataCenterVLANs(c.Args()[0]), ui), ui);
  const auto vlans = ValueOrFail(endpoint.GetDataCenterVLANs(c.Args()[0]), ui);
  ui.Ok();
  auto table = ui.Table({"ID", "Name", "Number", "Type", "Router"});
  // Name, number and router sit in the nested Properties; the ID and type belong to the record
  // itself.
  for (const auto& v : vlans) {
    table->Add(
        {v.ID, v.Properties.Name, v.Properties.VLANNumber, v.Type, v.Properties.PrimaryRouter});
  }
  table->Print();
}

void listSubnets(PellorEndpoint& endpoint, UI& ui) {
  if (JSONOutput()) return printJSONList(ValueOrFail(endpoint.GetSubnets(), ui), ui);
  ui.Say("%s", "Getting subnet list...");
  const auto subnets = ValueOrFail(endpoint.GetSubnets(), ui);
  ui.Ok();
  auto table = ui.Table({"ID", "Network", "Gateway", "VLAN ID", "Type"});
  // The Network column is filled from DisplayLabel.
  for (const auto& s : subnets)
    table->Add({s.ID, s.Properties.DisplayLabel, s.Properties.Gateway, s.VLANID, s.Type});
  table->Print();
}

void bindService(const Context& c, PellorEndpoint& endpoint, UI& ui) {
  SayProgress(ui, "Binding service instance to namespace...");
  const auto& args = c.Args();
  // The first three arguments are passed on in the order typed; further ones are ignored.
  if (args.size() < 3) FailWithUsage(c, ui);
  const auto binding = ValueOrFail(endpoint.BindServiceToNamespace(args[0], args[1], args[2]), ui);
  if (JSONOutput()) {
    PrintJSON(ui, JSONText({{"serviceInstanceGUID", binding.ServiceInstanceGUID},
                            {"namespaceID", binding.NamespaceID},
                            {"secretName", binding.SecretName},
                            {"binding", binding.Binding}}));
    return;
  }
  ui.Ok();
  // A reply that has no JSON form is not worth failing a binding that was made.
  const auto json = resources::pellor::PrintJSON(binding);
  // The PrintJSON of resources::pellor returns text that may be absent, unlike the one above,
  // which writes to the UI. OK is already out by now, so the run ends normally either way.
  if (json) ui.Say("%s", JSONLine(*json));
}

}  // namespace

// Names are matched exactly, and a name outside the chain ends the run without output or failure.
void Resource::Run(const nbsdk::cli::Context& c) {
  AssertConfigured(context_, ui_);
  PellorEndpoint endpoint = resources::pellor::GetPellorEndpoint(context_, "", "");

  const std::string& name = c.command().Name;
  if (name == "datacenters") {
    listDataCenters(endpoint, ui_);
  } else if (name == "machine-types") {
    listMachineTypes(c, endpoint, ui_);
  } else if (name == "vlans") {
    listVLANs(c, endpoint, ui_);
  } else if (name == "subnets") {
    listSubnets(endpoint, ui_);
  } else if (name == "cluster-service-bind") {
    bindService(c, endpoint, ui_);
  }
}

void Event::Run(const nbsdk::cli::Context& c) {
  AssertConfigured(context_, ui_);
  PellorEndpoint endpoint = resources::pellor::GetPellorEndpoint(context_, "", "");
  if (c.command().Name != "webhook-create") return;

  SayProgress(ui_, "Registering webhook...");
  lib::ClusterWebhook webhook;
  // The flags are read one after another and the first one missing ends the run: with both
  // --cluster and --url left out, the message names --cluster alone.
  webhook.ClusterID = GetRequiredString("cluster", std::nullopt, c, ui_);
  webhook.Type = GetRequiredString("type", std::nullopt, c, ui_);
  webhook.URL = GetRequiredString("url", std::nullopt, c, ui_);
  // The one flag here with a fallback, so its absence never fails; an empty --level counts as not
  // given.
  webhook.Level = GetRequiredString("level", resources::configuration::DefaultWebhookLevel, c, ui_);
  // The cluster ID goes along twice, as an argument of its own and inside the webhook.
  SucceedOrFail(endpoint.RegisterWebhook(webhook.ClusterID, webhook), ui_);
  // The level as sent: the default, when none was given.
  if (JSONOutput()) {
    PrintJSON(ui_, JSONText({{"cluster", webhook.ClusterID},
                             {"type", webhook.Type},
                             {"url", webhook.URL},
                             {"level", webhook.Level}}));
    return;
  }
  ui_.Ok();
}

}  // namespace kelvane::commands
