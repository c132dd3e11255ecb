#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "nimbara-cli-sdk/common/rest/test_server.h"
#include "nimbara-cli-sdk/common/timing/timing.h"
#include "nimbara-cli-sdk/nimbara/authentication/refresh.h"
#include "nimbara-cli-sdk/nimbara/authentication/token_request.h"
#include "nimbara-cli-sdk/nimbara/configuration/scratch.h"

namespace nbsdk::authentication {
namespace {

using rest::testing::LoopbackServer;
using rest::testing::ScopedEnv;

std::string base64URL(const std::string& text) {
  std::string out = Base64Encode(text);
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

// A stored token ("type token") whose expiry lies `fromNow` seconds away.
std::string storedToken(const std::string& type, const std::string& id, long fromNow) {
  const long now = static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(nbsdk::timing::Now().time_since_epoch())
          .count());
  const nlohmann::json claims = {{"jti", id}, {"iat", now - 3600}, {"exp", now + fromNow}};
  return type + " " + base64URL(R"({"alg":"none"})") + "." + base64URL(claims.dump()) + ".sig";
}

// Runs of the plug-in share their host files; "another run" here is the test
// writing those files while the run under test holds what it read earlier.
class SharedRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Http().Post(R"(.*/(oauth|oidc)/token)",
                        [this](const httplib::Request& req, httplib::Response& res) {
                          ++requests_;
                          sentRefresh_ = req.get_param_value("refresh_token");
                          res.set_content(reply_.dump(), "application/json");
                        });
    server_.Start();
    proxy_ = std::make_unique<ScopedEnv>("HTTP_PROXY", server_.URL());
    writeFiles(expiredUAA_, "uaa-refresh-1", expiredIAM_, "iam-refresh-1");
    config_ = core_config::NewCoreConfigFromPath(
        dir_ / ".nimbara/.cf/config.json", dir_ / ".nimbara/config.json",
        [](const Error& e) { ADD_FAILURE() << e.Message(); });
    // What the run saw expired before it asked for a refresh.
    ASSERT_EQ(config_->UAAToken(), expiredUAA_);
    ASSERT_EQ(config_->IAMToken(), expiredIAM_);
  }

  void writeFiles(const std::string& uaa, const std::string& uaaRefresh, const std::string& iam,
                  const std::string& iamRefresh) {
    const nlohmann::json cf = {{"ConfigVersion", 3},
                               {"Target", "http://api.kelvane.test"},
                               {"AuthorizationEndpoint", "http://uaa.kelvane.test"},
                               {"AccessToken", uaa},
                               {"RefreshToken", uaaRefresh}};
    const nlohmann::json nb = {{"IAMToken", iam}, {"IAMRefreshToken", iamRefresh}};
    kltest::WriteFile(dir_ / ".nimbara/.cf/config.json", cf.dump());
    kltest::WriteFile(dir_ / ".nimbara/config.json", nb.dump());
  }

  std::string lockFile() const { return dir_ / ".nimbara/plugins/kelvane/tokens.lock"; }

  kltest::ScratchDir dir_;
  LoopbackServer server_;
  ScopedEnv noProxy_{"NO_PROXY", std::nullopt};
  ScopedEnv noProxyLower_{"no_proxy", std::nullopt};
  std::unique_ptr<ScopedEnv> proxy_;
  std::shared_ptr<core_config::ReadWriter> config_;
  const std::string expiredUAA_ = storedToken("bearer", "uaa-old", -60);
  const std::string expiredIAM_ = storedToken("Bearer", "iam-old", -60);
  const std::string servedIAM_ = storedToken("Bearer", "iam-served", 3600);
  const nlohmann::json reply_ = {{"access_token", servedIAM_.substr(7)},
                                 {"refresh_token", "iam-refresh-served"},
                                 {"uaa_token", "uaa-served"},
                                 {"uaa_refresh_token", "uaa-refresh-served"},
                                 {"token_type", "Bearer"}};
  int requests_ = 0;
  std::string sentRefresh_;
};

TEST_F(SharedRefreshTest, ATokenAnotherRunStoredMeanwhileIsUsedWithoutARefresh) {
  const std::string theirsUAA = storedToken("bearer", "uaa-theirs", 3600);
  const std::string theirsIAM = storedToken("Bearer", "iam-theirs", 3600);
  struct Case {
    const char* name;
    std::function<Result<std::string>()> refresh;
    std::string expected;
    std::string uaaRefresh, iam, iamRefresh;  // what the run holds afterwards
  } cases[] = {
      // The run has checked its IAM token already and goes on with it: the
      // UAA refresh must not change it under the run.
      {"uaa", [&] { return RefreshUAATokenShared(*config_, lockFile()); }, theirsUAA,
       "uaa-refresh-2", expiredIAM_, "iam-refresh-1"},
      {"iam", [&] { return RefreshIAMTokenShared(*config_, lockFile()); }, theirsIAM,
       "uaa-refresh-2", theirsIAM, "iam-refresh-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFiles(expiredUAA_, "uaa-refresh-1", expiredIAM_, "iam-refresh-1");
    config_->Reload();
    ASSERT_EQ(config_->UAAToken(), expiredUAA_);
    ASSERT_EQ(config_->IAMToken(), expiredIAM_);
    writeFiles(theirsUAA, "uaa-refresh-2", theirsIAM, "iam-refresh-2");

    auto got = c.refresh();
    ASSERT_TRUE(got) << got.Err().Message();
    EXPECT_EQ(*got, c.expected);
    EXPECT_EQ(requests_, 0) << "the token service was asked although the token was fresh";
    EXPECT_EQ(config_->UAARefreshToken(), c.uaaRefresh);
    EXPECT_EQ(config_->IAMToken(), c.iam);
    EXPECT_EQ(config_->IAMRefreshToken(), c.iamRefresh);
  }
}

TEST_F(SharedRefreshTest, AStillExpiredTokenIsRefreshedWithTheRefreshTokenStoredNow) {
  struct Case {
    const char* name;
    std::string storedIAM;  // what the files hold when the refresh starts
    std::string storedRefresh;
  } cases[] = {
      {"nobody refreshed", expiredIAM_, "iam-refresh-1"},
      // Another run's refresh rotated the refresh token; its access token has
      // run out again since.
      {"refreshed long ago", storedToken("Bearer", "iam-theirs", -1), "iam-refresh-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requests_ = 0;
    writeFiles(expiredUAA_, "uaa-refresh-1", expiredIAM_, "iam-refresh-1");
    config_->Reload();
    ASSERT_EQ(config_->IAMToken(), expiredIAM_);
    writeFiles(expiredUAA_, "uaa-refresh-1", c.storedIAM, c.storedRefresh);

    auto iam = RefreshIAMTokenShared(*config_, lockFile());
    ASSERT_TRUE(iam) << iam.Err().Message();
    EXPECT_EQ(*iam, servedIAM_);
    EXPECT_EQ(requests_, 1);
    EXPECT_EQ(sentRefresh_, c.storedRefresh);
    EXPECT_EQ(nlohmann::json::parse(*kltest::ReadFile(dir_ / ".nimbara/config.json"))["IAMToken"],
              servedIAM_)
        << "the new token is saved for the next run";
  }
}

}  // namespace
}  // namespace nbsdk::authentication
