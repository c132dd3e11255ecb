#pragma once

// A bare TCP server on 127.0.0.1 for replies no well-behaved server library
// would send, and for requests exactly as they arrive. loopback_posix.cpp
// and loopback_win32.cpp hold each system's sockets.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace testsupport {

class HeadServer {
 public:
  // Answers each connection: reads the request head (up to the blank line),
  // writes what `answer` returns for it, and closes the connection.
  explicit HeadServer(std::function<std::string(const std::string& head)> answer);
  ~HeadServer();
  HeadServer(const HeadServer&) = delete;
  HeadServer& operator=(const HeadServer&) = delete;

  int Port() const { return port_; }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve();

  std::function<std::string(const std::string&)> answer_;
  std::intptr_t listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testsupport
