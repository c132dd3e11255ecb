// The token services' replies, decoded as the token clients decode them and
// sorted into success or error for the status the first byte gives.

#include "fuzz_support.h"
#include "nimbara-cli-sdk/common/rest/client.h"
#include "nimbara-cli-sdk/nimbara/authentication/iam_auth_repository.h"
#include "nimbara-cli-sdk/nimbara/authentication/token_request.h"
#include "nimbara-cli-sdk/nimbara/authentication/uaa_repository.h"

namespace {

namespace auth = nbsdk::authentication;
using nbsdk::rest::Target;

// Mixes success and error codes; the two clients' branches draw from the same table.
constexpr int kStatuses[] = {200, 201, 204, 299, 400, 401, 403, 404, 500, 503};

// A result that carries nothing but a status; its second member stays empty.
nbsdk::rest::DoResult Reply(int status) {
  nbsdk::rest::Response response;
  response.StatusCode = status;
  return {response, std::nullopt};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body = kelvane::fuzz::Text(data, size);
  const uint8_t pick = kelvane::fuzz::TakeByte(body);
  // The lowest bit of the byte picks the client below and the other seven pick the status, so each
  // status can meet both clients. A byte of 11 gives 11 >> 1 = 5, hence 401, and being odd takes
  // the IAM branch.
  const int status = kStatuses[(pick >> 1) % std::size(kStatuses)];
  const auto reply = kelvane::fuzz::ReadReply(body);
  if (!reply) return 0;

  if (pick & 1) {
    auth::IAMTokenResponse tokens;
    // Both shapes are read from the same reply and decode errors are dropped, so classification
    // runs on whatever fields were filled.
    auth::IAMError error;
    (void)Target::JSON(tokens).Decode(*reply);
    (void)Target::JSON(error).Decode(*reply);
    (void)auth::ClassifyReply(Reply(status), tokens.AccessToken, error.ErrorCode, error.Description,
                              auth::kIAMInvalidTokenCode);
  } else {
    auth::UAATokenResponse tokens;
    auth::UAAError error;
    (void)Target::JSON(tokens).Decode(*reply);
    (void)Target::JSON(error).Decode(*reply);
    (void)auth::ClassifyReply(Reply(status), tokens.AccessToken, error.ErrorCode, error.Description,
                              auth::kUAAInvalidTokenCode);
  }
  return 0;
}
