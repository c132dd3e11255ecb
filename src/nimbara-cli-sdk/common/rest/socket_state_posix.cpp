#include <sys/socket.h>

#include "nimbara-cli-sdk/common/rest/socket_state.h"

namespace nbsdk::rest {

bool SocketConnected(std::intptr_t socket) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  // Only a connected socket has a peer; one still connecting says ENOTCONN.
  return ::getpeername(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

}  // namespace nbsdk::rest
