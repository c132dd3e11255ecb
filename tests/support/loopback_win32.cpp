#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/loopback.h"

namespace testsupport {

HeadServer::HeadServer(std::function<std::string(const std::string&)> answer)
    : answer_(std::move(answer)) {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(s, 8);
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  listener_ = static_cast<std::intptr_t>(s);
  thread_ = std::thread([this] { serve(); });
}

HeadServer::~HeadServer() {
  stop_ = true;
  // Closing the listening socket ends the accept the server waits in.
  ::closesocket(static_cast<SOCKET>(listener_));
  thread_.join();
  ::WSACleanup();
}

void HeadServer::serve() {
  while (!stop_) {
    const SOCKET c = ::accept(static_cast<SOCKET>(listener_), nullptr, nullptr);
    if (c == INVALID_SOCKET) return;
    // A client that neither reads nor closes must not hold the server (and
    // so its destructor) for ever: under wine a socket the client closed
    // can stay open behind the scenes, and a send into its full buffer then
    // never returns.
    const DWORD limit = 5000;  // milliseconds
    ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    const std::string reply = answer_(head);
    size_t off = 0;
    while (off < reply.size()) {
      const int n = ::send(c, reply.data() + off, static_cast<int>(reply.size() - off), 0);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    ::shutdown(c, SD_BOTH);
    ::closesocket(c);
  }
}

}  // namespace testsupport
