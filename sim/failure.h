#pragma once

// What the simulated service answers when it refuses a request: an HTTP
// status and the parts of its JSON error reply. Operations return an
// `Outcome<T>` (a value or a Failure, the SDK's Result) or a `MaybeFailure`.

#include <optional>
#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace kelvane::sim {

struct Failure {
  int status = 500;
  std::string code;
  std::string type;
  std::string description;
};

using MaybeFailure = std::optional<Failure>;

template <class T>
using Outcome = nbsdk::Result<T, Failure>;

// The service's refusals. Codes are stable so that tests and users can tell
// them apart; descriptions are for people.
namespace refuse {

Failure Unauthenticated(std::string code, std::string description);
Failure MissingField(std::string_view field);
Failure InvalidValue(std::string description);
Failure MalformedBody(std::string description);
Failure MissingHeader(std::string_view header);
Failure UnknownWorkerAction(std::string_view action, std::string_view valid);
Failure UnknownCluster(std::string_view cluster);
Failure UnknownWorker(std::string_view worker);
Failure UnknownDataCenter(std::string_view dataCenter);
Failure UnknownMachineType(std::string_view machineType, std::string_view dataCenter);
Failure UnknownVLAN(std::string_view vlan, std::string_view dataCenter);
Failure UnknownSubnet(std::string_view subnet);
Failure UnknownResource(std::string_view path);
Failure MethodNotAllowed(std::string_view method, std::string_view path);
Failure Conflict(std::string code, std::string description);
Failure Quota(std::string description);
Failure CredentialsRequired(std::string_view machineType);

}  // namespace refuse

// A fresh incident id (a random UUID): every error reply gets its own.
std::string NewIncidentID();

// The service's error reply: {"incidentID","code","description","type"}.
std::string ErrorReplyJSON(const Failure& failure, const std::string& incidentID);

}  // namespace kelvane::sim
