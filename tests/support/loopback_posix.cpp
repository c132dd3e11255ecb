/*
 * Serves one connection at a time on a background thread, from a listener on a loopback port that
 * the system picks, until the destructor closes it.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback.h"

namespace testsupport {

HeadServer::HeadServer(std::function<std::string(const std::string&)> answer)
    : answer_(std::move(answer)) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, 8);
  // addr went in with port 0, so the port actually assigned has to be read back.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  listener_ = fd;
  thread_ = std::thread([this] { serve(); });
}

HeadServer::~HeadServer() {
  // Shutting the listener down wakes a blocked accept, whose failure ends serve and lets the join
  // finish.
  stop_ = true;
  const int fd = static_cast<int>(listener_);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  thread_.join();
}

void HeadServer::serve() {
  while (!stop_) {
    const int c = ::accept(static_cast<int>(listener_), nullptr, nullptr);
    if (c < 0) return;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    const std::string reply = answer_(head);
    size_t off = 0;
    while (off < reply.size()) {
      // MSG_NOSIGNAL turns a client that hung up into a failed send instead of a SIGPIPE that
      // would kill the tests.
      const ssize_t n = ::send(c, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    ::shutdown(c, SHUT_RDWR);
    ::close(c);
  }
}

}  // namespace testsupport
