#pragma once

// The service's error reply. On the wire it is one flat object: the incident
// id with the user-facing error's keys beside it.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace kelvane::lib {

using ErrorType = std::string;

struct UserError {
  std::string ID;   // "code"
  std::string Err;  // "description"
  ErrorType Type;   // "type"
};

struct ErrorResponse {
  std::string ReqID;  // "incidentID"; not empty marks a service error
  std::optional<UserError> userError;

  // Compact JSON: "incidentID", then "code", "description", "type" when the
  // user error is present.
  std::string JSON() const;
  // Adds the fields under their JSON keys; an absent user error adds nothing.
  void Walk(std::map<std::string, std::string>& into) const;
};

// Any of "code", "description" or "type" creates the user error.
void from_json(const nlohmann::json& j, ErrorResponse& r);

// Reads an error reply back from its JSON text.
nbsdk::Result<ErrorResponse> ParseErrorResponse(std::string_view text);

}  // namespace kelvane::lib
