/*
 * Checks how tokens are issued, refused, refreshed, rotated and dropped. Most tests go over HTTP
 * to the simulator that the SimTest fixture starts, with the UAA and IAM helpers adding client
 * credentials and the form fields common to each service. Tests that need other options or
 * accounts call Restart before they log in, because it replaces the simulator and the client. Time
 * moves only when a test advances the fixture's clock, so issue times can be compared exactly. The
 * last test drives a TokenService of its own, without a server, to set a small limit on stored
 * refresh tokens.
 */
#include "sim/token_service.h"

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace kelvane::sim::testing {
namespace {

using nlohmann::json;

class TokenServiceTest : public SimTest {
 protected:
  // The form is taken by value, so the added field stays out of the caller's cases.
  httplib::Result UAA(httplib::Params form, const std::string& client = "cf",
                      const std::string& secret = "") {
    form.emplace("scope", "");
    return Client().Post("/oauth/token", {{"Authorization", BasicAuth(client, secret)}}, form);
  }
  // Asking for both response types makes a login reply carry the IAM pair and the UAA pair, which
  // the tests read as access_token and uaa_token.
  httplib::Result IAM(httplib::Params form, const std::string& secret = "nbcli") {
    form.emplace("response_type", "cloud_iam,uaa");
    form.emplace("uaa_client_id", "cf");
    form.emplace("uaa_client_secret", "");
    return Client().Post("/oidc/token", {{"Authorization", BasicAuth("nb", secret)}}, form);
  }
};

TEST_F(TokenServiceTest, EveryLoginGrantIssuesTokensForTheDefaultUser) {
  struct Case {
    const char* name;
    bool iam;
    httplib::Params form;
  };
  const Case cases[] = {
      {"uaa password",
       false,
       {{"grant_type", "password"}, {"username", "user@example.com"}, {"password", "password"}}},
      {"uaa api key",
       false,
       {{"grant_type", "password"}, {"username", "apikey"}, {"password", "demo-api-key"}}},
      {"uaa passcode", false, {{"grant_type", "password"}, {"passcode", "demo-passcode"}}},
      {"iam password",
       true,
       {{"grant_type", "password"}, {"username", "USER@example.com"}, {"password", "password"}}},
      {"iam api key",
       true,
       {{"grant_type", std::string(kAPIKeyGrantType)}, {"apikey", "demo-api-key"}}},
      {"iam passcode", true, {{"grant_type", "password"}, {"passcode", "demo-passcode"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.iam ? IAM(c.form) : UAA(c.form);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json reply = json::parse(r->body);
    const json claims = Claims(reply.at("access_token").get<std::string>());
    EXPECT_EQ(claims.at("user_name"), "user@example.com");
    EXPECT_EQ(claims.at("email"), "user@example.com");
    // No case moves the clock, so iat is the fixture's start time and exp is 1767225600 + 3600 =
    // 1767229200.
    EXPECT_EQ(claims.at("exp").get<int64_t>() - claims.at("iat").get<int64_t>(), 3600);
    EXPECT_EQ(claims.at("iat").get<int64_t>(), 1767225600);
    EXPECT_GE(reply.at("refresh_token").get<std::string>().size(), 32u);
    if (c.iam) {
      EXPECT_EQ(reply.at("token_type"), "Bearer");
      EXPECT_EQ(claims.at("account").at("bss"), "acc-0001");
      EXPECT_EQ(claims.at("account").at("ims"), "1000001");
      // One IAM reply renews both pairs.
      EXPECT_EQ(Claims(reply.at("uaa_token").get<std::string>()).at("user_id"), "user-0001");
      EXPECT_FALSE(reply.at("uaa_refresh_token").get<std::string>().empty());
    } else {
      EXPECT_EQ(reply.at("token_type"), "bearer");
      EXPECT_EQ(claims.at("user_id"), "user-0001");
      EXPECT_FALSE(claims.contains("account"));
    }
  }
}

// The same mistake can have a different status at each service: a wrong password is 401 at UAA but
// 400 at IAM, where 401 is for a wrong client secret.
TEST_F(TokenServiceTest, RefusalsUseEachServicesErrorReply) {
  struct Case {
    const char* name;
    bool iam;
    httplib::Params form;
    std::string secret;  // the client secret sent
    int status;
    const char* code;
  };
  // Valid user credentials, so that in the cases using them only the client secret can be the
  // reason for refusal.
  const httplib::Params good = {
      {"grant_type", "password"}, {"username", "user@example.com"}, {"password", "password"}};
  const Case cases[] = {
      {"uaa client secret", false, good, "x", 401, "unauthorized"},
      {"uaa wrong password",
       false,
       {{"grant_type", "password"}, {"username", "user@example.com"}, {"password", "nope"}},
       "",
       401,
       "unauthorized"},
      {"uaa unknown user",
       false,
       {{"grant_type", "password"}, {"username", "who@example.com"}, {"password", "password"}},
       "",
       401,
       "unauthorized"},
      {"uaa wrong passcode",
       false,
       {{"grant_type", "password"}, {"passcode", "123"}},
       "",
       401,
       "unauthorized"},
      {"uaa no grant", false, {{"username", "user@example.com"}}, "", 400, "invalid_request"},
      {"uaa other grant",
       false,
       {{"grant_type", "client_credentials"}},
       "",
       400,
       "unsupported_grant_type"},
      {"uaa unknown refresh",
       false,
       {{"grant_type", "refresh_token"}, {"refresh_token", "abc"}},
       "",
       401,
       "invalid-token"},
      {"iam client secret", true, good, "wrong", 401, "NBNIM0401E"},
      {"iam wrong password",
       true,
       {{"grant_type", "password"}, {"username", "user@example.com"}, {"password", "nope"}},
       "nbcli",
       400,
       "NBNIM0602E"},
      {"iam wrong api key",
       true,
       {{"grant_type", std::string(kAPIKeyGrantType)}, {"apikey", "nope"}},
       "nbcli",
       400,
       "NBNIM0602E"},
      {"iam empty refresh",
       true,
       {{"grant_type", "refresh_token"}, {"refresh_token", ""}},
       "nbcli",
       400,
       "NBNIM0407E"},
      {"iam other grant", true, {{"grant_type", "implicit"}}, "nbcli", 400, "NBNIM0400E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.iam ? IAM(c.form, c.secret) : UAA(c.form, "cf", c.secret);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    const json reply = json::parse(r->body);
    // IAM names its fields errorCode and errorDetails, UAA error and error_description. A missing
    // field reads as empty text and fails the comparison rather than throwing.
    EXPECT_EQ(reply.value(c.iam ? "errorCode" : "error", ""), c.code) << r->body;
    EXPECT_FALSE(reply.value(c.iam ? "errorDetails" : "error_description", "").empty());
    EXPECT_FALSE(reply.contains("access_token"));
  }
}

// Timeline in seconds after login: access tokens last 60 and refresh tokens 600. At 120 the access
// token has run out but the refresh tokens still work; at 720 the IAM refresh token has expired
// too.
TEST_F(TokenServiceTest, RefreshRenewsTokensUntilTheRefreshTokenExpires) {
  Options options;
  options.tokenLifetime = 60;
  options.refreshTokenLifetime = 600;
  Restart(options, "");
  const Session s = Login();

  clock_.Advance(std::chrono::seconds(120));
  auto r = IAM({{"grant_type", "refresh_token"}, {"refresh_token", s.iamRefresh}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const json reply = json::parse(r->body);
  EXPECT_EQ(Claims(reply.at("access_token").get<std::string>()).at("iat").get<int64_t>(),
            1767225600 + 120);
  EXPECT_EQ(Claims(reply.at("access_token").get<std::string>()).at("account").at("bss"),
            "acc-0001");

  // The UAA pair refreshes at the UAA service; refresh tokens do not cross over.
  r = UAA({{"grant_type", "refresh_token"}, {"refresh_token", s.uaaRefresh}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  r = UAA({{"grant_type", "refresh_token"}, {"refresh_token", s.iamRefresh}});
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(r->body).value("error", ""), "invalid-token");

  clock_.Advance(std::chrono::seconds(600));
  r = IAM({{"grant_type", "refresh_token"}, {"refresh_token", s.iamRefresh}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(json::parse(r->body).value("errorCode", ""), "NBNIM0407E");
}

// Presents each login refresh token twice. Without rotation both uses succeed; with rotation the
// second is refused, and the token from the first reply must be used instead.
TEST_F(TokenServiceTest, RotatedRefreshTokensServeOnceAndTheStatsCountEveryRefresh) {
  for (const bool rotate : {false, true}) {
    SCOPED_TRACE(rotate ? "rotating" : "not rotating");
    Options options;
    options.rotateRefreshTokens = rotate;
    // A fresh simulator for each pass starts the counters at zero.
    Restart(options, "");
    const Session s = Login();
    struct Use {
      bool iam;
      std::string token;
    };
    const Use uses[] = {
        {true, s.iamRefresh}, {true, s.iamRefresh}, {false, s.uaaRefresh}, {false, s.uaaRefresh}};
    std::string replacement;
    for (const Use& u : uses) {
      auto r = u.iam ? IAM({{"grant_type", "refresh_token"}, {"refresh_token", u.token}})
                     : UAA({{"grant_type", "refresh_token"}, {"refresh_token", u.token}});
      ASSERT_TRUE(r);
      // Only the first reply's status is checked here, since later ones may rightly be refused;
      // the stats below settle how many were. The first use is an IAM one, so the replacement
      // belongs to IAM.
      if (replacement.empty()) {
        ASSERT_EQ(r->status, 200) << r->body;
        replacement = json::parse(r->body).at("refresh_token").get<std::string>();
      }
    }
    // The replacement a refresh hands out serves in turn.
    auto again = IAM({{"grant_type", "refresh_token"}, {"refresh_token", replacement}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200) << again->body;

    auto stats = Client().Get("/sim/stats");
    ASSERT_TRUE(stats);
    ASSERT_EQ(stats->status, 200);
    // When rotating, IAM accepts the first use and the replacement and refuses the repeat, giving
    // 2 and 1, while UAA has one of each. Without rotation IAM serves 2 + 1 = 3 and UAA 2. The
    // login is not counted.
    const json expected = rotate ? json{{"uaa", {{"refreshes", 1}, {"refused", 1}}},
                                        {"iam", {{"refreshes", 2}, {"refused", 1}}}}
                                 : json{{"uaa", {{"refreshes", 2}, {"refused", 0}}},
                                        {"iam", {{"refreshes", 3}, {"refused", 0}}}};
    EXPECT_EQ(json::parse(stats->body), expected);
  }
}

// acc-0003 exists in the seed but is not in the user's list, so the last refusal is about
// ownership, not about an unknown account.
TEST_F(TokenServiceTest, RefreshMovesTheSessionOnlyToTheUsersOwnAccounts) {
  Restart(Options{}, R"({
    "accounts": [{"id": "acc-0001", "ims": "1"}, {"id": "acc-0002", "ims": "2"}, {"id": "acc-0003"}],
    "users": [{"email": "user@example.com", "password": "password", "accounts": ["acc-0001", "acc-0002"]}]
  })");
  const Session s = Login();
  auto r = IAM({{"grant_type", "refresh_token"},
                {"refresh_token", s.iamRefresh},
                {"bss_account", "acc-0002"},
                {"ims_account", ""}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const json account =
      Claims(json::parse(r->body).at("access_token").get<std::string>()).at("account");
  EXPECT_EQ(account.at("bss"), "acc-0002");
  // The ims value follows the chosen account although the request sent ims_account empty.
  EXPECT_EQ(account.at("ims"), "2");

  r = IAM({{"grant_type", "refresh_token"},
           {"refresh_token", s.iamRefresh},
           {"bss_account", "acc-0003"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(json::parse(r->body).value("errorCode", ""), "NBNIM0403E");
}

// With room for two, the third login pushes out the first token.
TEST(TokenServiceLimits, OnlyTheNewestRefreshTokensAreKept) {
  const SeedOutcome seed = LoadSeed("");
  ManualClock clock(std::chrono::system_clock::from_time_t(1767225600));
  TokenSettings settings;
  settings.maxRefreshTokens = 2;
  TokenService tokens(seed.seed, clock, settings);
  const FormFields login = {
      {"grant_type", "password"}, {"username", "user@example.com"}, {"password", "password"}};
  // Written out because BasicAuth is a protected member of SimTest, which a plain TEST can't
  // reach.
  const std::string cf = "Basic Y2Y6";  // "cf:"
  std::vector<std::string> refresh;
  for (int i = 0; i < 3; ++i) {
    const TokenReply r = tokens.UAA(cf, login);
    ASSERT_EQ(r.status, 200);
    refresh.push_back(json::parse(r.body).at("refresh_token").get<std::string>());
  }
  auto refreshWith = [&](const std::string& token) {
    return tokens.UAA(cf, {{"grant_type", "refresh_token"}, {"refresh_token", token}}).status;
  };
  EXPECT_EQ(refreshWith(refresh[0]), 401);
  EXPECT_EQ(refreshWith(refresh[2]), 200);
}

}  // namespace
}  // namespace kelvane::sim::testing
