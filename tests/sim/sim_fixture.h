#pragma once

// An in-process simulator on a free loopback port with a clock the test
// moves, and a cpp-httplib client that logs in and calls it like the plug-in
// would.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "sim/clock.h"
#include "sim/options.h"
#include "sim/seed.h"
#include "sim/server.h"

namespace kelvane::sim::testing {

struct Session {
  std::string iamToken;  // "Bearer <jwt>"
  std::string uaaToken;  // "Bearer <jwt>"
  std::string iamRefresh;
  std::string uaaRefresh;
  std::string account;
};

class SimTest : public ::testing::Test {
 protected:
  // Starts with the default seed and options; tests that need others call
  // Restart() first.
  void SetUp() override { Restart(Options{}, ""); }
  void TearDown() override {
    if (sim_) sim_->Stop();
  }

  void Restart(Options options, const std::string& seedOverrides) {
    if (sim_) sim_->Stop();
    sim_.reset();
    const SeedOutcome seed = LoadSeed(seedOverrides);
    ASSERT_EQ(seed.error, "");
    sim_ = std::make_unique<Simulator>(options, seed.seed, clock_, log_);
    ASSERT_EQ(sim_->Start(), "");
    client_ = std::make_unique<httplib::Client>(sim_->BaseURL());
  }

  httplib::Client& Client() { return *client_; }

  // A password login at the IAM service, which also hands out the UAA pair.
  Session Login(const std::string& user = "user@example.com",
                const std::string& password = "password") {
    httplib::Headers auth = {{"Authorization", BasicAuth("nb", "nbcli")}};
    auto r = client_->Post("/oidc/token", auth,
                           httplib::Params{{"grant_type", "password"},
                                           {"username", user},
                                           {"password", password},
                                           {"response_type", "cloud_iam,uaa"},
                                           {"uaa_client_id", "cf"},
                                           {"uaa_client_secret", ""}});
    Session s;
    if (!r || r->status != 200) {
      ADD_FAILURE() << "login failed: " << (r ? r->body : "no reply");
      return s;
    }
    const auto j = nlohmann::json::parse(r->body);
    s.iamToken = "Bearer " + j.at("access_token").get<std::string>();
    s.uaaToken = "Bearer " + j.at("uaa_token").get<std::string>();
    s.iamRefresh = j.at("refresh_token").get<std::string>();
    s.uaaRefresh = j.at("uaa_refresh_token").get<std::string>();
    s.account = Claims(s.iamToken).at("account").at("bss").get<std::string>();
    return s;
  }

  // The identity headers the plug-in sends with every service request.
  static httplib::Headers Identity(const Session& s) {
    return {{"Authorization", s.iamToken},
            {"X-Auth-UAA-Token", s.uaaToken},
            {"X-Auth-Refresh-Token", s.iamRefresh},
            {"X-Auth-Resource-Account", s.account},
            {"X-Auth-Resource-Org", ""},
            {"X-Auth-Resource-Space", ""},
            {"Accept", "application/json"}};
  }

  httplib::Result Get(const Session& s, const std::string& path) {
    return client_->Get(path, Identity(s));
  }
  httplib::Result Post(const Session& s, const std::string& path, const std::string& body = "") {
    return client_->Post(path, Identity(s), body, "application/json");
  }
  httplib::Result Put(const Session& s, const std::string& path, const std::string& body = "") {
    return client_->Put(path, Identity(s), body, "application/json");
  }
  httplib::Result Delete(const Session& s, const std::string& path) {
    return client_->Delete(path, Identity(s));
  }

  static std::string BasicAuth(const std::string& id, const std::string& secret);
  // The claims of a JWT, with or without its "Bearer " type in front.
  static nlohmann::json Claims(const std::string& token);

  ManualClock clock_{std::chrono::system_clock::from_time_t(1767225600)};  // 2026-01-01
  std::ostringstream log_;
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<httplib::Client> client_;
};

struct ZipEntry {
  std::string content;
  mode_t mode = 0;
};

// Reads a zip held in memory: entry name -> content and recorded mode.
std::map<std::string, ZipEntry> ReadZip(const std::string& bytes);

// The service error reply of a refused request, checked for its shape.
nlohmann::json ErrorReply(const httplib::Result& r, int status);

}  // namespace kelvane::sim::testing
