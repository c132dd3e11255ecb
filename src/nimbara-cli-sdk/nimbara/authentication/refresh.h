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

// The same, for runs that may refresh at the same moment as others of the
// same user (a script's parallel commands): token services that rotate
// refresh tokens take each one only once, so all but the first of such runs
// would be refused. Each takes the lock file `lockFile` (made, with its
// directory, when missing) around reading the host files again, refreshing
// only when the token is still the expired one, and saving. A run that finds
// an unexpired token stored by another answers with that one. Without the
// lock (it cannot be made, or its holder keeps it too long) the refresh goes
// ahead unguarded.
Result<std::string> RefreshUAATokenShared(core_config::ReadWriter& config,
                                          const std::string& lockFile);
Result<std::string> RefreshIAMTokenShared(core_config::ReadWriter& config,
                                          const std::string& lockFile);

}  // namespace nbsdk::authentication
