#pragma once

// kelvane-sim's HTTP face: one loopback server that plays the service API,
// both token services and the plug-in repository listing, with the fault
// injection and the request log of the command line; and a second one, over
// TLS on a free loopback port, that plays the clusters' masters (each under
// /clusters/<id>) for the Kubernetes CLI.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "sim/clock.h"
#include "sim/faults.h"
#include "sim/options.h"
#include "sim/seed.h"
#include "sim/service_state.h"
#include "sim/token_service.h"

namespace kelvane::sim {

class Simulator {
 public:
  // `clock` and `log` must outlive the simulator. The seed is copied.
  Simulator(const Options& options, const Seed& seed, const Clock& clock, std::ostream& log);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds 127.0.0.1 on the configured port, and the masters' listener on a
  // free one. Returns an error text, or empty.
  std::string Bind();
  // Serves until Stop(); call after a successful Bind().
  void Serve();
  void Stop();
  // Bind() and Serve() on a thread of its own; for tests.
  std::string Start();

  int Port() const { return port_; }
  // "http://127.0.0.1:41234", or https with a certificate.
  std::string BaseURL() const;
  // "https://127.0.0.1:41235": the masters' listener, whose certificate (for
  // 127.0.0.1 and localhost) is its own authority and goes into every
  // configuration bundle. Known after Bind().
  std::string MasterBaseURL() const;
  const std::string& MasterCA() const { return masterCA_; }

  ServiceState& State() { return state_; }
  TokenService& Tokens() { return tokens_; }

 private:
  struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
  };

  void handle(const httplib::Request& req, httplib::Response& res);
  void handleMaster(const httplib::Request& req, httplib::Response& res);
  std::string bindMasters();
  void stopMasters();
  // False when the connection was dropped instead of answered.
  bool serve(const httplib::Request& req, Reply& reply,
             std::chrono::steady_clock::time_point began);
  void route(const httplib::Request& req, Reply& reply);
  void serviceAPI(const httplib::Request& req, const std::vector<std::string>& path, Reply& reply);
  Reply configResource(const httplib::Request& req, const std::string& version) const;
  Reply releaseListing() const;
  Reply failure(const Failure& f) const;
  void logRequest(const httplib::Request& req, const std::string& outcome,
                  std::chrono::steady_clock::duration took);

  Options options_;
  const Clock& clock_;
  std::ostream& log_;
  std::mutex logMu_;
  TimePoint started_;
  ServiceState state_;
  TokenService tokens_;
  FaultPlan faults_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> serveEnded_{false};
  int port_ = 0;

  std::unique_ptr<httplib::SSLServer> masters_;
  std::string masterCA_;
  std::thread masterThread_;
  std::atomic<bool> mastersEnded_{false};
  int masterPort_ = 0;
};

}  // namespace kelvane::sim
