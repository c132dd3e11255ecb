#pragma once

// What the configuration reads out of the tokens it stores. Nothing here
// verifies a signature: the claims only say which account and user the host
// logged in as, and the services check the token itself.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace nbsdk::core_config {

struct AccountsInfo {
  std::string AccountID;     // the "bss" claim
  std::string IMSAccountID;  // the "ims" claim
};

// The "account" claim of an IAM token.
struct IAMTokenInfo {
  AccountsInfo Accounts;
};

// Both ids are empty when the token cannot be decoded. Never fails.
IAMTokenInfo NewIAMTokenInfo(std::string_view token);

// The claims of a stored token (its type, one blank, the three-part token),
// or nothing when any step of taking it apart fails.
std::optional<nlohmann::json> DecodeTokenClaims(std::string_view token);

}  // namespace nbsdk::core_config
