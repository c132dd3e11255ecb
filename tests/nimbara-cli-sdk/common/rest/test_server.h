#pragma once

// Loopback servers for the REST tests: a cpp-httplib server on a free port,
// and a raw one that answers every connection with canned bytes, for replies
// no well-behaved server library would send.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "nimbara-cli-sdk/common/timing/timing.h"
#include "support/httplib_packaged.h"
#include "support/loopback.h"
#include "support/os.h"
#include "support/process.h"

namespace nbsdk::rest::testing {

class LoopbackServer {
 public:
  explicit LoopbackServer(
      std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {}
  ~LoopbackServer() { Stop(); }

  httplib::Server& Http() { return *server_; }

  void Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) nbsdk::timing::SleepFor(std::chrono::milliseconds(1));
  }
  void Stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }
  int Port() const { return port_; }
  std::string URL(const std::string& scheme = "http", const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(port_);
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// Whether the server library in use speaks TLS: Debian's does, the one the
// Windows tests build (without OpenSSL) does not.
inline bool HasTLSServer() {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  return true;
#else
  return false;
#endif
}

// An HTTPS server with the given certificate and key; nullptr where the
// library has no TLS.
inline std::unique_ptr<httplib::Server> NewTLSServer(const std::string& cert,
                                                     const std::string& key) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  return std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
#else
  (void)cert;
  (void)key;
  return nullptr;
#endif
}

// Answers each connection: reads the request head, writes `reply`, closes.
class RawServer {
 public:
  explicit RawServer(std::string reply)
      : server_([reply = std::move(reply)](const std::string&) { return reply; }) {}
  std::string URL() const { return server_.URL(); }

 private:
  testsupport::HeadServer server_;
};

// Sets an environment variable for one scope.
class ScopedEnv : public testsupport::ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value)
      : testsupport::ScopedEnv({{name, std::move(value)}}) {}
};

}  // namespace nbsdk::rest::testing
