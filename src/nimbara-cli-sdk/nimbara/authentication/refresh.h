#pragma once

// Token refresh as the plug-in context offers it: a client for one call over
// the host configuration, sending through the default HTTP client, and its
// RefreshToken's result unchanged.

#include <string>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/core_config.h"

namespace nbsdk::authentication {

Result<std::string> RefreshUAAToken(core_config::ReadWriter& config);
// Also renews the UAA pair with the UAA tokens of the IAM reply.
Result<std::string> RefreshIAMToken(core_config::ReadWriter& config);

}  // namespace nbsdk::authentication
