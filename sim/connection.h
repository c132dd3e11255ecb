#pragma once

// Closing a request's connection from inside its handler, for the --drop
// fault: the client then sees the connection end with no reply at all.

#include <httplib.h>

#include <functional>

namespace kelvane::sim {

// Shuts the request's socket down in both directions; false when the socket
// cannot be found. `before` runs once the socket is found, just before it is
// shut: what it records is in place by the time the client sees the end.
bool DropConnection(const httplib::Request& request, const std::function<void()>& before);

}  // namespace kelvane::sim
