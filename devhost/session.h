#pragma once

// Logging in and out: the login state that the host keeps for its plug-ins
// in its two configuration files.

#include <iosfwd>
#include <string>

#include "nimbara-cli-sdk/nimbara/configuration/core_config/core_config.h"

namespace devhost {

struct LoginRequest {
  std::string APIEndpoint;
  std::string Username;
  std::string Password;
  std::string APIKey;  // used instead of the user name and password when set
  std::string Org;
  std::string Space;
};

// Where the token services of an API endpoint live: its first host label
// swapped for "iam" (IAM) or "uaa" (UAA). A host without a dot keeps its
// endpoint, so one local server can play every part.
std::string IAMEndpointFor(const std::string& apiEndpoint);
std::string UAAEndpointFor(const std::string& apiEndpoint);

// Logs in through the IAM token service, whose reply carries both token
// pairs, and records the session. Says what happens on `out`; returns the
// exit code.
int Login(const LoginRequest& request, nbsdk::core_config::ReadWriter& config, std::ostream& out);

int Logout(nbsdk::core_config::ReadWriter& config, std::ostream& out);

}  // namespace devhost
