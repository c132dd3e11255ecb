/*
 * Converts the service's error reply between its flat JSON form and ErrorResponse, whose user
 * error is nested and optional.
 */
#include "lib/error_response.h"

#include "lib/json_fields.h"
#include "nimbara-cli-sdk/common/json_depth/json_depth.h"

namespace kelvane::lib {

void from_json(const nlohmann::json& j, ErrorResponse& r) {
  if (!ExpectObject(j, "ErrorResponse")) return;
  ReadField(j, "incidentID", r.ReqID, "ErrorResponse");
  if (j.contains("code") || j.contains("description") || j.contains("type")) {
    // Starts from the user error already in r, so keys absent from j keep their values. A key that
    // is present but null still creates the user error, with that field empty.
    UserError u = r.userError.value_or(UserError{});
    ReadField(j, "code", u.ID, "ErrorResponse");
    ReadField(j, "description", u.Err, "ErrorResponse");
    ReadField(j, "type", u.Type, "ErrorResponse");
    r.userError = std::move(u);
  }
}

std::string ErrorResponse::JSON() const {
  nlohmann::ordered_json o;
  o["incidentID"] = ReqID;
  if (userError) {
    o["code"] = userError->ID;
    o["description"] = userError->Err;
    o["type"] = userError->Type;
  }
  // Invalid UTF-8 is replaced in the output; the default handler would throw.
  return o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void ErrorResponse::Walk(std::map<std::string, std::string>& into) const {
  into["incidentID"] = ReqID;
  if (userError) {
    into["code"] = userError->ID;
    into["description"] = userError->Err;
    into["type"] = userError->Type;
  }
}

nbsdk::Result<ErrorResponse> ParseErrorResponse(std::string_view text) {
  try {
    ErrorResponse r;
    // The text "null" is no error: it gives an empty response.
    from_json(nbsdk::json_depth::Parse<nlohmann::json>(text), r);
    return r;
  } catch (const std::exception& e) {
    return nbsdk::Error(e.what());
  }
}

}  // namespace kelvane::lib
