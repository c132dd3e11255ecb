#include <winsock2.h>

#include "nimbara-cli-sdk/common/rest/socket_state.h"

namespace nbsdk::rest {

bool SocketConnected(std::intptr_t socket) {
  sockaddr_storage peer{};
  int len = sizeof peer;
  return ::getpeername(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

}  // namespace nbsdk::rest
