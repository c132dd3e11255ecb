#pragma once

// Output for scripts (--json): standard output holds exactly one JSON
// document and a newline, the records as the plug-in decoded them under the
// service's own keys, indented two blanks, UTF-8, untranslated; nothing else
// is printed there. A failure leaves standard output empty and writes one
// JSON object, {"error": {...}}, to standard error.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/records.h"
#include "nimbara-cli-sdk/nimbara/terminal/ui.h"

namespace kelvane::commands {

// Whether this run writes JSON: decided once from the command line, before
// anything is printed.
void SetJSONOutput(bool on);
bool JSONOutput();

// A flat record: its decoded fields under their keys, in decoding order.
template <class T>
requires requires(T& record) {
  lib::VisitFields(record, [](const char*, auto&) {});
}
nlohmann::ordered_json RecordJSON(T record) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  lib::VisitFields(record, [&](const char* key, auto& field) { object[key] = std::move(field); });
  return object;
}
// The nested records, with their properties as objects.
nlohmann::ordered_json RecordJSON(const lib::VLAN& vlan);
nlohmann::ordered_json RecordJSON(const lib::Subnet& subnet);

// The workers a command acted on, one element for each id in `ids` and in
// its order: the worker as `listed` (the cluster's workers, looked at after
// the action) holds it, or, when it is no longer listed, a worker of that id
// in state "removed" with every other text empty.
nlohmann::ordered_json ActedOnWorkersJSON(const std::vector<std::string>& ids,
                                          const std::vector<lib::Worker>& listed);

// A JSON array made one element at a time as the records arrive, laid out
// as the whole array would be; held until the list is complete, so that a
// list that fails half way prints nothing.
class JSONList {
 public:
  void Add(const nlohmann::ordered_json& element);
  // The array's text.
  std::string Text() &&;

 private:
  std::string text_;
};

// The layout of every document: indented two blanks, UTF-8 as it is.
std::string JSONText(const nlohmann::ordered_json& document);

// Writes the document's text and a newline as the run's output.
void PrintJSON(nbsdk::terminal::UI& ui, std::string_view text);

// The failure, as {"error": {"message": ...}} on standard error; a service
// error reply adds its "code", "description" and "incidentID". Ends the run
// with `exitCode` (1 unless told) and nothing on standard output. Does not
// return.
[[noreturn]] void FailWithJSONError(std::string_view message,
                                    const nlohmann::ordered_json& details = {}, int exitCode = 1);

}  // namespace kelvane::commands
