#pragma once

// The remote side of the service client's tests: a loopback server that
// records every request and answers as the test says, and a captured trace.

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "lib/jwt_fixture.h"
#include "nimbara-cli-sdk/common/timing/timing.h"
#include "nimbara-cli-sdk/nimbara/trace/trace.h"
#include "support/httplib_packaged.h"
#include "support/loopback.h"

namespace kelvane::resources::pellor::testing {

struct Seen {
  std::string method;
  std::string target;  // path and query as sent, escapes kept
  httplib::Headers headers;
  std::string body;

  bool Has(const std::string& name) const { return headers.find(name) != headers.end(); }
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "<absent>" : it->second;
  }
};

struct Reply {
  int status = 200;
  std::string body;
  std::string type = "application/json";
};

// Answers every method on every path with `reply` (or `respond` when set)
// and keeps what it was sent.
class ServiceServer {
 public:
  ServiceServer() {
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      Reply r;
      std::function<void(const httplib::Request&, httplib::Response&)> raw;
      {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.push_back(Seen{req.method, req.target, req.headers, req.body});
        raw = handle;
        if (!raw) r = respond ? respond(req) : reply;
      }
      if (raw) return raw(req, res);
      res.status = r.status;
      if (!r.body.empty()) res.set_content(r.body, r.type);
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    server_.Delete(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) nbsdk::timing::SleepFor(std::chrono::milliseconds(1));
  }
  ~ServiceServer() {
    server_.stop();
    thread_.join();
  }
  ServiceServer(const ServiceServer&) = delete;
  ServiceServer& operator=(const ServiceServer&) = delete;

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Seen> Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }
  Seen Last() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_.empty() ? Seen{"<none>", "", {}, ""} : seen_.back();
  }

  // Set before the request is made.
  Reply reply;
  std::function<Reply(const httplib::Request&)> respond;
  // Full control of the reply, for replies that break off.
  std::function<void(const httplib::Request&, httplib::Response&)> handle;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::vector<Seen> seen_;
};

// Keeps the head of each request exactly as it arrived and answers 204. The
// server library above drops headers with empty values; this one shows them.
class RawRecorder {
 public:
  RawRecorder()
      : server_([this](const std::string& head) {
          std::lock_guard<std::mutex> lock(mu_);
          head_ = head;
          return std::string("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        }) {}

  std::string URL() const { return server_.URL(); }
  std::string Head() {
    std::lock_guard<std::mutex> lock(mu_);
    return head_;
  }

 private:
  std::mutex mu_;
  std::string head_;
  testsupport::HeadServer server_;  // last: stopped before what it writes to goes
};

// Installs a logger writing into a string for one scope.
class TraceCapture {
 public:
  TraceCapture() : out_(std::make_shared<Sink>()) {
    nbsdk::trace::SetLogger(std::make_shared<nbsdk::trace::loggerImpl>(out_));
  }
  ~TraceCapture() { nbsdk::trace::SetLogger(nullptr); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::string Text() const {
    std::lock_guard<std::mutex> lock(out_->mu);
    return out_->text;
  }

 private:
  struct Sink : nbsdk::trace::Writer {
    void Write(std::string_view bytes) override {
      std::lock_guard<std::mutex> lock(mu);
      text.append(bytes);
    }
    mutable std::mutex mu;
    std::string text;
  };
  std::shared_ptr<Sink> out_;
};

using kelvane::lib::testing::Now;
using kelvane::lib::testing::Token;

}  // namespace kelvane::resources::pellor::testing
