#pragma once

// Closing a request's connection from inside its handler, for the --drop
// fault: the client then sees the connection end with no reply at all.

#include <httplib.h>

namespace kelvane::sim {

// Shuts the request's socket down in both directions; false when the socket
// cannot be found.
bool DropConnection(const httplib::Request& request);

}  // namespace kelvane::sim
