#pragma once

// Whether a socket the transport opened has finished its TCP connect. The
// transport reports its connect time only once TLS is done too, so the
// handshake limit needs this to know when the handshake began.

#include <cstdint>

namespace nbsdk::rest {

bool SocketConnected(std::intptr_t socket);

}  // namespace nbsdk::rest
