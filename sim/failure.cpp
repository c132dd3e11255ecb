/*
 * Builds the simulator's error replies. Each function in refuse fills a Failure by position, as
 * HTTP status, code, type and description, so the order of the values matters. ErrorReplyJSON then
 * writes the body from it; the status is not part of that body and has to be sent separately.
 */
#include "sim/failure.h"

#include <nlohmann/json.hpp>

#include "sim/json_text.h"
#include "sim/random.h"

namespace kelvane::sim {
namespace refuse {
namespace {

// Adds the apostrophes and nothing else, so an empty name still shows, as ''.
std::string quoted(std::string_view s) {
  return "'" + std::string(s) + "'";
}

}  // namespace

// The caller chooses the code, so different causes can share the 401 status.
Failure Unauthenticated(std::string code, std::string description) {
  return {401, std::move(code), "Authentication", std::move(description)};
}
Failure MissingField(std::string_view field) {
  return {400, "E0001", "BadRequest",
          "The required field " + quoted(field) + " is missing or empty."};
}
Failure InvalidValue(std::string description) {
  return {400, "E0002", "BadRequest", std::move(description)};
}
// The text is appended to a fixed opening, so pass a fragment that brings its own full stop.
Failure MalformedBody(std::string description) {
  return {400, "E0003", "BadRequest", "The request body is not valid: " + description};
}
Failure MissingHeader(std::string_view header) {
  return {400, "E0005", "BadRequest",
          "The required header " + quoted(header) + " is missing or empty."};
}
// The valid actions come as one ready-made text: "a, b" ends the message with "Valid: a, b."
Failure UnknownWorkerAction(std::string_view action, std::string_view valid) {
  return {400, "E0004", "BadRequest",
          "The worker action " + quoted(action) +
              " is not known here. Valid: " + std::string(valid) + "."};
}
Failure UnknownCluster(std::string_view cluster) {
  return {404, "E0101", "NotFound", "The cluster " + quoted(cluster) + " could not be found."};
}
Failure UnknownWorker(std::string_view worker) {
  return {404, "E0102", "NotFound", "The worker " + quoted(worker) + " could not be found."};
}
Failure UnknownDataCenter(std::string_view dataCenter) {
  return {404, "E0103", "NotFound",
          "The data center " + quoted(dataCenter) + " could not be found."};
}
// Names the data centre too, since offers differ between them.
Failure UnknownMachineType(std::string_view machineType, std::string_view dataCenter) {
  return {404, "E0104", "NotFound",
          "The machine type " + quoted(machineType) + " is not offered in the data center " +
              quoted(dataCenter) + "."};
}
Failure UnknownVLAN(std::string_view vlan, std::string_view dataCenter) {
  return {404, "E0105", "NotFound",
          "The VLAN " + quoted(vlan) + " could not be found in the data center " +
              quoted(dataCenter) + "."};
}
Failure UnknownSubnet(std::string_view subnet) {
  return {404, "E0106", "NotFound", "The subnet " + quoted(subnet) + " could not be found."};
}
Failure UnknownResource(std::string_view path) {
  return {404, "E0107", "NotFound", "No resource is served at " + quoted(path) + "."};
}
Failure MethodNotAllowed(std::string_view method, std::string_view path) {
  return {405, "E0108", "BadRequest",
          "The method " + std::string(method) + " is not allowed on " + quoted(path) + "."};
}
Failure Conflict(std::string code, std::string description) {
  return {409, std::move(code), "Conflict", std::move(description)};
}
// Shares status and type with Conflict but fixes the code, so clients can tell a quota by E0204.
Failure Quota(std::string description) {
  return {409, "E0204", "Conflict", std::move(description)};
}
Failure CredentialsRequired(std::string_view machineType) {
  return {403, "E0301", "Authorization",
          "The machine type " + quoted(machineType) +
              " is paid: set the infrastructure credentials of the account first."};
}

}  // namespace refuse

std::string NewIncidentID() {
  return RandomUUID();
}

// The incident id is passed in, so the caller can use the same one elsewhere.
std::string ErrorReplyJSON(const Failure& failure, const std::string& incidentID) {
  // The ordered type keeps the keys as inserted; plain json would sort them and put "code" first.
  nlohmann::ordered_json j;
  j["incidentID"] = incidentID;
  j["code"] = failure.code;
  j["description"] = failure.description;
  j["type"] = failure.type;
  return DumpJSON(j);
}

}  // namespace kelvane::sim
