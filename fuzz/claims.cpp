// Access tokens as the plug-in reads them: the claims decoders of the
// service client and of the host configuration. Random bytes rarely make a
// token whose parts decode, so with the first byte's low bit set the input
// is the header and claims as JSON, split at the first newline, and the
// target encodes them into a token itself.

#include "lib/claims.h"

#include <algorithm>

#include "fuzz_support.h"
#include "nimbara-cli-sdk/nimbara/authentication/token_request.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/iam_token_info.h"

namespace {

std::string Base64URL(std::string_view bytes) {
  std::string text = nbsdk::authentication::Base64Encode(bytes);
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  text.erase(std::find(text.begin(), text.end(), '='), text.end());
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = kelvane::fuzz::Text(data, size);
  const uint8_t mode = kelvane::fuzz::TakeByte(input);

  std::string token;
  if (mode & 1) {
    const size_t cut = std::min(input.find('\n'), input.size());
    const std::string_view header = input.substr(0, cut);
    const std::string_view claims = input.substr(std::min(cut + 1, input.size()));
    token = ((mode & 2) ? "Bearer " : "") + Base64URL(header) + "." + Base64URL(claims) + ".sig";
  } else {
    token = std::string(input);
    (void)kelvane::lib::Base64URLDecode(input);
  }

  constexpr int64_t kNows[] = {0, 1700000000, INT64_MAX, INT64_MIN};
  if (auto registered = kelvane::lib::parseJWTToken(token)) {
    for (int64_t now : kNows) {
      (void)registered->Valid(now);
      (void)registered->VerifyAudience("kl", true);
      (void)registered->VerifyIssuer("iam", false);
    }
  }
  (void)kelvane::lib::ParseAndVerifySignature(token);
  (void)nbsdk::core_config::DecodeTokenClaims(token);
  (void)nbsdk::core_config::NewIAMTokenInfo(token);
  return 0;
}
