/*
 * Checks who may call the simulated service and what callers without valid tokens are told. Most
 * tests log in through the fixture, send a request with the session's headers or a spoiled variant
 * of them, and compare the status and error code of the JSON reply. Expiry is tested by moving the
 * fixture's clock instead of waiting, so tokens have to be issued before the clock is advanced.
 * The last tests read the configuration and release listing, which answer without any token.
 */
#include <gtest/gtest.h>

#include "sim/jwt.h"
#include "sim_fixture.h"

namespace kelvane::sim::testing {
namespace {

using nlohmann::json;

class IdentityTest : public SimTest {};

TEST_F(IdentityTest, ServiceRequestsNeedCurrentTokensIssuedHereForTheirAccount) {
  const Session s = Login();
  ASSERT_EQ(Get(s, "/v1/clusters")->status, 200);

  // A token that looks right but was signed elsewhere.
  const std::string foreign = "Bearer " + JWTSigner().Sign({{"iss", "kelvane-sim/iam"},
                                                            {"user_name", "user@example.com"},
                                                            {"account", {{"bss", "acc-0001"}}},
                                                            {"exp", 1767225600 + 3600}});
  // The same token with its expiry pushed out, under the original signature.
  json longer = Claims(s.iamToken);
  // Only the middle part of the token changes. The header up to the first dot and the signature
  // from the last dot stay as issued, so a check of the claims alone would accept this token and
  // only checking the signature refuses it.
  longer["exp"] = longer["exp"].get<int64_t>() + 86400;
  // Skips the seven characters of "Bearer ", leaving the bare token.
  const std::string jwt = s.iamToken.substr(7);
  const std::string tampered = "Bearer " + jwt.substr(0, jwt.find('.') + 1) +
                               Base64URLEncode(longer.dump()) + jwt.substr(jwt.rfind('.'));
  struct Case {
    const char* name;
    const char* header;
    std::string value;
    const char* code;
  };
  const Case cases[] = {
      {"no IAM token", "Authorization", "", "A0001"},
      {"IAM token without its type", "Authorization", s.iamToken.substr(7), "A0001"},
      {"IAM token of another issuer", "Authorization", foreign, "A0001"},
      {"UAA token where the IAM one belongs", "Authorization", s.uaaToken, "A0001"},
      {"garbage IAM token", "Authorization", "Bearer a.b.c", "A0001"},
      {"tampered IAM token", "Authorization", tampered, "A0001"},
      {"no UAA token", "X-Auth-UAA-Token", "", "A0002"},
      {"IAM token where the UAA one belongs", "X-Auth-UAA-Token", s.iamToken, "A0002"},
      {"no account", "X-Auth-Resource-Account", "", "A0004"},
      {"another account", "X-Auth-Resource-Account", "acc-0002", "A0004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers = Identity(s);
    // httplib::Headers is a multimap, so emplace without the erase would add a second value beside
    // the valid one. An empty value in the table means that the header is not sent at all; the
    // other headers stay valid, so the expected code can only come from the one under test.
    headers.erase(c.header);
    if (!c.value.empty()) headers.emplace(c.header, c.value);
    const json reply = ErrorReply(Client().Get("/v1/clusters", headers), 401);
    EXPECT_EQ(reply.value("code", ""), c.code);
    EXPECT_EQ(reply.value("type", ""), "Authentication");
  }
}

TEST_F(IdentityTest, TokensExpireAfterTheirLifetimeAndAFreshLoginWorksAgain) {
  Options options;
  options.tokenLifetime = 30;
  Restart(options, "");
  const Session s = Login();
  clock_.Advance(std::chrono::seconds(30));
  // The second of "exp" itself still counts, as it does for the plug-in.
  EXPECT_EQ(Get(s, "/v1/datacenters")->status, 200);
  // The clock is now 31 seconds past the login, one more than the lifetime of 30.
  clock_.Advance(std::chrono::seconds(1));
  EXPECT_EQ(ErrorReply(Get(s, "/v1/datacenters"), 401).value("code", ""), "A0003");
  // The new login happens at the advanced clock, so its token's lifetime starts from there.
  EXPECT_EQ(Get(Login(), "/v1/datacenters")->status, 200);
}

TEST_F(IdentityTest, EveryErrorReplyHasItsOwnIncident) {
  const Session s = Login();
  const std::string first = ErrorReply(Get(s, "/v1/clusters/none"), 404).value("incidentID", "");
  const std::string second = ErrorReply(Get(s, "/v1/clusters/none"), 404).value("incidentID", "");
  // The two requests are identical, so the identifier cannot be derived from the path or the
  // session.
  EXPECT_NE(first, second);
}

TEST_F(IdentityTest, ConfigurationTokenAndListingEndpointsNeedNoToken) {
  auto r =
      Client().Get("/v1/config", {{"Accept", "application/json"}, {"Host", "api.localhost:1234"}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const json config = json::parse(r->body);
  for (const char* key :
       {"uaa_url", "nimbara_url", "uaa_client_id", "uaa_client_secret", "iam_url", "iam_papurl",
        "iam_pdpurl", "iam_client_id", "iam_client_secret", "env_name", "acct_url"}) {
    EXPECT_TRUE(config.contains(key) && config[key].is_string()) << key;
  }
  // The URL repeats the Host header sent above, port included, not the address that the client
  // really connected to.
  EXPECT_EQ(config.at("iam_url"), "http://api.localhost:1234");

  r = Client().Get("/v2/config");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_FALSE(json::parse(r->body).value("errorMessage", "").empty());

  r = Client().Get("/nb/list/kelvane");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const json releases = json::parse(r->body);
  ASSERT_TRUE(releases.is_array());
  // The position matters as well as the content: the latest version has to be the last element.
  EXPECT_EQ(releases.back().at("version"), DefaultLatestVersion());
  EXPECT_TRUE(releases.back().at("updated").is_string());
}

TEST_F(IdentityTest, TheListingOffersTheConfiguredLatestVersionLast) {
  Options options;
  options.latestVersion = "0.2.7";
  Restart(options, "");
  auto r = Client().Get("/nb/list/kelvane");
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(r->body).back().at("version"), "0.2.7");
}

}  // namespace
}  // namespace kelvane::sim::testing
