#include "plugin/commands/json_output.h"

#include <algorithm>
#include <iostream>

#include "lib/error_response.h"
#include "nimbara-cli-sdk/plugin/run_failure.h"

namespace kelvane::commands {
namespace {

bool json_output = false;

nlohmann::ordered_json textList(const std::vector<std::string>& texts) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& text : texts) list.push_back(text);
  return list;
}

}  // namespace

void SetJSONOutput(bool on) {
  json_output = on;
}

bool JSONOutput() {
  return json_output;
}

nlohmann::ordered_json RecordJSON(const lib::VLAN& vlan) {
  const lib::VLANProperties& p = vlan.Properties;
  return {{"id", vlan.ID},
          {"type", vlan.Type},
          {"properties",
           {{"name", p.Name},
            {"note", p.Note},
            {"primary_router", p.PrimaryRouter},
            {"vlan_number", p.VLANNumber}}}};
}

nlohmann::ordered_json RecordJSON(const lib::Subnet& subnet) {
  const lib::SubnetProperties& p = subnet.Properties;
  return {{"id", subnet.ID},
          {"type", subnet.Type},
          {"vlan_id", subnet.VLANID},
          {"ip_addresses", textList(subnet.IPAddresses)},
          {"properties",
           {{"cidr", p.CIDR},
            {"network_identifier", p.NetworkIdentifier},
            {"note", p.Note},
            {"subnet_type", p.SubnetType},
            {"display_label", p.DisplayLabel},
            {"gateway", p.Gateway}}}};
}

nlohmann::ordered_json ActedOnWorkersJSON(const std::vector<std::string>& ids,
                                          const std::vector<lib::Worker>& listed) {
  nlohmann::ordered_json document = nlohmann::ordered_json::array();
  for (const std::string& id : ids) {
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const lib::Worker& w) { return w.ID == id; });
    lib::Worker worker;
    if (found != listed.end()) {
      worker = *found;
    } else {
      // Gone from the cluster: the same keys, so that a script reads every
      // element alike.
      worker.ID = id;
      worker.State = "removed";
    }
    document.push_back(RecordJSON(worker));
  }
  return document;
}

std::string JSONText(const nlohmann::ordered_json& document) {
  // Decoded texts are valid UTF-8 already; a stray byte is replaced rather
  // than losing the whole output.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void JSONList::Add(const nlohmann::ordered_json& element) {
  text_ += text_.empty() ? "[\n  " : ",\n  ";
  // The element one level in: its own line breaks take two more blanks. A
  // dumped text never holds a raw line break of its own.
  for (const char c : JSONText(element)) {
    text_ += c;
    if (c == '\n') text_ += "  ";
  }
}

std::string JSONList::Text() && {
  if (text_.empty()) return "[]";
  text_ += "\n]";
  return std::move(text_);
}

void PrintJSON(nbsdk::terminal::UI& ui, std::string_view text) {
  std::ostream& out = ui.Writer();
  out << text << '\n';
  out.flush();
}

void FailWithJSONError(std::string_view message, const nlohmann::ordered_json& details,
                       int exitCode) {
  nlohmann::ordered_json error = {{"message", std::string(message)}};
  if (const auto response = lib::ParseErrorResponse(message); response.Ok()) {
    std::map<std::string, std::string> fields;
    response->Walk(fields);
    error["message"] = fields["description"] + " (" + fields["code"] + ")";
    error["code"] = fields["code"];
    error["description"] = fields["description"];
    error["incidentID"] = fields["incidentID"];
  }
  if (details.is_object())
    for (const auto& [key, value] : details.items()) error[key] = value;
  std::cerr << JSONText({{"error", error}}) << '\n';
  std::cerr.flush();
  // A decimal text ends the run with that exit code and prints nothing more.
  nbsdk::plugin::RaiseFailure(std::to_string(exitCode));
}

}  // namespace kelvane::commands
