// The service's error reply: decoded as the request path decodes it, with
// credentials taken out and rendered for the user, and through the text
// reader, whose output must read back to the same reply.

#include "fuzz_support.h"
#include "lib/error_response.h"
#include "nimbara-cli-sdk/common/rest/client.h"
#include "plugin/resources/pellor/pellor.h"
#include "plugin/resources/pellor/redact.h"

namespace {

bool Same(const kelvane::lib::ErrorResponse& a, const kelvane::lib::ErrorResponse& b) {
  if (a.ReqID != b.ReqID || a.userError.has_value() != b.userError.has_value()) return false;
  if (!a.userError) return true;
  return a.userError->ID == b.userError->ID && a.userError->Err == b.userError->Err &&
         a.userError->Type == b.userError->Type;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelvane::lib::ErrorResponse;
  const std::string_view body = kelvane::fuzz::Text(data, size);

  if (auto reply = kelvane::fuzz::ReadReply(body)) {
    ErrorResponse failure;
    if (!nbsdk::rest::Target::JSON(failure).Decode(*reply)) {
      const kelvane::resources::pellor::Redactor redact({"Bearer eyJhbGciOiJIUzI1NiJ9.e30.sig"});
      failure.ReqID = redact(failure.ReqID);
      if (failure.userError) {
        failure.userError->ID = redact(failure.userError->ID);
        failure.userError->Err = redact(failure.userError->Err);
        failure.userError->Type = redact(failure.userError->Type);
      }
      (void)kelvane::resources::pellor::PrintJSON(failure);
      std::map<std::string, std::string> fields;
      failure.Walk(fields);
    }
  }

  auto parsed = kelvane::lib::ParseErrorResponse(body);
  if (!parsed.Ok()) return 0;
  auto again = kelvane::lib::ParseErrorResponse(parsed->JSON());
  if (!again.Ok() || !Same(*parsed, *again))
    kelvane::fuzz::Fail("an error reply does not read back from its own JSON");
  return 0;
}
