#pragma once

// Proxy choice from the environment, by the convention most HTTP clients on
// Linux share: HTTPS_PROXY for https URLs, HTTP_PROXY for http URLs,
// ALL_PROXY for either when its own is unset, NO_PROXY for the exceptions,
// each name in upper or lower case (upper case wins). Every client of the
// program that follows the environment decides through ProxyFromEnvironment.

#include <functional>
#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/rest/url.h"

namespace nbsdk::rest {

// Reads one environment variable; empty when unset. Tests pass their own.
using EnvLookup = std::function<std::string(const char* name)>;

std::string GetEnv(const char* name);

// The proxy URL for a request to `target`, or empty for a direct connection.
// Loopback hosts never go through a proxy.
std::string ProxyFromEnvironment(const URL& target, const EnvLookup& env = GetEnv);

// The proxy as messages show it: scheme, host and port, never the user name
// and password that a proxy URL may carry.
std::string ProxyShown(std::string_view proxy);

}  // namespace nbsdk::rest
