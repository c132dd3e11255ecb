/*
 * Runs the UAA and IAM token clients against a loopback HTTP server and checks both what they send
 * and what they write to the configuration. The fixture's handler records each POST in its fields,
 * then answers with a redirect or with the reply the test prepared. The configuration sits on two
 * in-memory documents that append their saves to one shared log, so a test can assert the order of
 * writes across both. A test routes traffic through the server before it calls a client, and
 * clears the log when its own setup has already caused a save.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "nimbara-cli-sdk/common/rest/test_server.h"
#include "nimbara-cli-sdk/nimbara/authentication/iam_auth_repository.h"
#include "nimbara-cli-sdk/nimbara/authentication/refresh.h"
#include "nimbara-cli-sdk/nimbara/authentication/token_request.h"
#include "nimbara-cli-sdk/nimbara/authentication/uaa_repository.h"

namespace nbsdk::authentication {
namespace {

using rest::testing::LoopbackServer;
using rest::testing::ScopedEnv;
using ::testing::HasSubstr;

// One save: the name of the document and its full content afterwards, not just the changed key.
struct Saved {
  std::string file;
  nlohmann::json doc;
};

// A configuration file held in memory that records every save.
class MemoryPersistor : public configuration::Persistor {
 public:
  // The log is borrowed and must stay alive for as long as saves can happen.
  MemoryPersistor(std::string name, std::string text, std::vector<Saved>* log)
      : name_(std::move(name)), text_(std::move(text)), log_(log) {}
  // Decodes the text of the latest save, or the starting text if there was none, so a load after a
  // save sees the saved values.
  MaybeError Load(configuration::Persistable& target) override { return target.DecodeJSON(text_); }
  // An encoding error returns before the text or the log changes, so a logged entry stands for a
  // save that took effect.
  MaybeError Save(const configuration::Persistable& source) override {
    Result<std::string> text = source.EncodeJSON();
    if (!text) return text.Err();
    text_ = *text;
    log_->push_back({name_, nlohmann::json::parse(text_)});
    return std::nullopt;
  }
  bool Exists() const override { return true; }

 private:
  std::string name_;
  std::string text_;
  // Shared by the "cf" and "nb" documents, which is why entries from both appear in the order they
  // were saved.
  std::vector<Saved>* log_;
};

// The token services behind a loopback server that the clients reach as a
// proxy, so the requests can name the hosts the IAM endpoint rule makes.
class TokenClientsTest : public ::testing::Test {
 protected:
  // The routes are registered before the server starts, and the configuration is built last from
  // documents that already hold a token pair for each service.
  void SetUp() override {
    // Runs while the client waits for its answer, so a test reads the recorded fields after the
    // client call has returned. A later request overwrites them, except for the list of URLs and
    // the counter.
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      seenPath_ = req.path;
      seenHost_ = req.get_header_value("Host");
      seenAuthorization_ = req.get_header_value("Authorization");
      seenContentType_ = req.get_header_value("Content-Type");
      seenAccept_ = req.get_header_value("Accept");
      seenBody_ = req.body;
      ++requests_;
      // Through a proxy the path may come in absolute form.
      std::string path = req.path;
      if (path.starts_with("http://")) path = path.substr(path.find('/', 7));
      seenURLs_.push_back(seenHost_ + path);
      // The host and path just recorded are also the lookup key. A redirected request returns here
      // and does not get the prepared reply.
      if (auto to = redirects_.find(seenURLs_.back()); to != redirects_.end()) {
        // Status 307 keeps the method and the body, so a client that follows it posts the same
        // form again.
        res.status = 307;
        res.set_header("Location", to->second);
        return;
      }
      res.status = replyStatus_;
      res.set_content(replyBody_, "application/json");
    };
    // The leading ".*" accepts the absolute form sent to a proxy as well as a base path in front,
    // as in "/base/oidc/token".
    server_.Http().Post(R"(.*/oauth/token)", handler);
    server_.Http().Post(R"(.*/oidc/token)", handler);
    server_.Start();

    // The authorization endpoint is plain http, so UAA requests go by HTTP_PROXY and reach the
    // loopback server. Access tokens are stored with their type in front, refresh tokens without
    // one.
    const std::string cf = R"({"ConfigVersion":3,"Target":"https://api.kelvane.test",)"
                           R"("AuthorizationEndpoint":"http://login.kelvane.test",)"
                           R"("AccessToken":"bearer old-uaa","RefreshToken":"old-uaa-refresh"})";
    const std::string nb = R"({"IAMToken":"Bearer old-iam","IAMRefreshToken":"old-iam-refresh"})";
    // Errors are collected and not raised, so a test can go on and check afterwards that none were
    // reported.
    config_ = core_config::NewCoreConfigFromPersistor(
        std::make_shared<MemoryPersistor>("cf", cf, &saves_),
        std::make_shared<MemoryPersistor>("nb", nb, &saves_),
        [this](const Error& e) { handlerErrors_.push_back(e.Message()); });
  }

  // The reply stays in force for later requests until it is set again.
  void reply(int status, std::string body) {
    replyStatus_ = status;
    replyBody_ = std::move(body);
  }

  // Looks at the log and at the four tokens in memory, since a client could change one without the
  // other. Setters save too, so a test that calls one in its setup must clear the log before
  // relying on this.
  void expectNothingStored() {
    EXPECT_TRUE(saves_.empty());
    EXPECT_EQ(config_->UAAToken(), "bearer old-uaa");
    EXPECT_EQ(config_->UAARefreshToken(), "old-uaa-refresh");
    EXPECT_EQ(config_->IAMToken(), "Bearer old-iam");
    EXPECT_EQ(config_->IAMRefreshToken(), "old-iam-refresh");
  }

  LoopbackServer server_;
  // The proxy variables in both spellings are taken out for the length of a test, so the settings
  // of the machine running it cannot send requests elsewhere.
  ScopedEnv proxy_{"HTTP_PROXY", std::nullopt};
  ScopedEnv proxyLower_{"http_proxy", std::nullopt};
  ScopedEnv noProxy_{"NO_PROXY", std::nullopt};
  ScopedEnv noProxyLower_{"no_proxy", std::nullopt};
  // With both client settings absent the clients use their built-in pair, which the IAM refresh
  // test expects as "nb:nbcli".
  ScopedEnv id_{"NIMBARA_IAM_CLIENT_ID", std::nullopt};
  ScopedEnv secret_{"NIMBARA_IAM_CLIENT_SECRET", std::nullopt};
  // Layered over proxy_ on the same variable, so it has to be released first; TearDown does that
  // before the members are destroyed.
  std::unique_ptr<ScopedEnv> useProxy_;
  std::shared_ptr<core_config::ReadWriter> config_;
  std::vector<Saved> saves_;
  std::vector<std::string> handlerErrors_;

  int replyStatus_ = 200;
  std::string replyBody_;
  int requests_ = 0;
  std::string seenPath_, seenHost_, seenAuthorization_, seenContentType_, seenAccept_, seenBody_;
  // One entry for each hop, as host and path. Its size tells whether a redirect was followed: 1
  // for refused, 2 for followed.
  std::vector<std::string> seenURLs_;
  std::map<std::string, std::string> redirects_;  // host and path to Location

 public:
  void TearDown() override { useProxy_.reset(); }
  // With the server as proxy the client has no need to resolve the made-up hosts; their names
  // arrive in the Host header. It must run before the client call it is meant to catch.
  void routeThroughServer() {
    useProxy_ = std::make_unique<ScopedEnv>("HTTP_PROXY", server_.URL());
  }
};

TEST_F(TokenClientsTest, UAARefreshRequestShapeAndWhatItStores) {
  routeThroughServer();
  reply(200,
        R"({"access_token":"x","token_type":"bearer","refresh_token":"new-refresh","scope":"y"})");
  Result<std::string> token = RefreshUAAToken(*config_);
  ASSERT_TRUE(token) << token.Err().Message();
  // The returned token is the reply's type and access token joined by a space: "bearer" and "x"
  // give "bearer x".
  EXPECT_EQ(*token, "bearer x");

  EXPECT_EQ(seenHost_, "login.kelvane.test");
  EXPECT_THAT(seenPath_, ::testing::EndsWith("/oauth/token"));
  EXPECT_EQ(seenAuthorization_, "Basic Y2Y6");
  EXPECT_EQ(seenContentType_, "application/x-www-form-urlencoded");
  EXPECT_EQ(seenAccept_, "application/json");
  EXPECT_EQ(seenBody_, "grant_type=refresh_token&refresh_token=old-uaa-refresh&scope=");

  // The two tokens are saved one after the other, so the first save pairs the new access token
  // with the old refresh token and the second completes the pair.
  ASSERT_EQ(saves_.size(), 2u);
  EXPECT_EQ(saves_[0].file, "cf");
  EXPECT_EQ(saves_[0].doc["AccessToken"], "bearer x");
  EXPECT_EQ(saves_[0].doc["RefreshToken"], "old-uaa-refresh");
  EXPECT_EQ(saves_[1].file, "cf");
  EXPECT_EQ(saves_[1].doc["RefreshToken"], "new-refresh");
  // A UAA refresh leaves the IAM pair as it was.
  EXPECT_EQ(config_->IAMToken(), "Bearer old-iam");
  EXPECT_TRUE(handlerErrors_.empty());
}

TEST_F(TokenClientsTest, IAMRefreshRenewsBothPairsInOrder) {
  routeThroughServer();
  config_->SetAPIEndpoint("http://api.kelvane.test/base");
  // Setting the endpoint has already saved the "cf" document; without this the indexes below would
  // be off by one.
  saves_.clear();
  reply(200,
        R"({"access_token":"ia","refresh_token":"ir","uaa_token":"ua","uaa_refresh_token":"ur",)"
        R"("token_type":"Bearer","expires_in":1200})");
  Result<std::string> token = RefreshIAMToken(*config_);
  ASSERT_TRUE(token) << token.Err().Message();
  // One token_type serves both access tokens, giving "Bearer ia" here and "Bearer ua" in the other
  // document.
  EXPECT_EQ(*token, "Bearer ia");

  EXPECT_EQ(seenHost_, "iam.kelvane.test");
  EXPECT_THAT(seenPath_, ::testing::EndsWith("/base/oidc/token"));
  EXPECT_EQ(seenAuthorization_, "Basic " + Base64Encode("nb:nbcli"));
  EXPECT_EQ(seenBody_,
            "grant_type=refresh_token&refresh_token=old-iam-refresh&response_type=cloud_iam%2Cuaa"
            "&uaa_client_id=cf&uaa_client_secret=");

  // The IAM pair is saved before the UAA pair, and within each pair the access token comes before
  // the refresh token.
  ASSERT_EQ(saves_.size(), 4u);
  EXPECT_EQ(saves_[0].file, "nb");
  EXPECT_EQ(saves_[0].doc["IAMToken"], "Bearer ia");
  EXPECT_EQ(saves_[0].doc["IAMRefreshToken"], "old-iam-refresh");
  EXPECT_EQ(saves_[1].file, "nb");
  EXPECT_EQ(saves_[1].doc["IAMRefreshToken"], "ir");
  EXPECT_EQ(saves_[2].file, "cf");
  EXPECT_EQ(saves_[2].doc["AccessToken"], "Bearer ua");
  EXPECT_EQ(saves_[2].doc["RefreshToken"], "old-uaa-refresh");
  EXPECT_EQ(saves_[3].file, "cf");
  EXPECT_EQ(saves_[3].doc["RefreshToken"], "ur");
}

TEST_F(TokenClientsTest, EveryOperationSendsItsFields) {
  routeThroughServer();
  config_->SetAPIEndpoint("http://api.kelvane.test");
  // Answers both kinds of client: the UAA ones find an access token in it, and the IAM ones also
  // find a UAA token.
  const std::string ok =
      R"({"access_token":"a","refresh_token":"r","uaa_token":"u","token_type":"bearer"})";
  struct Case {
    std::string name;
    std::function<MaybeError()> call;
    // The exact form, with keys in alphabetical order and values escaped: "p&w d" is sent as
    // "p%26w+d" and "me@x" as "me%40x". Empty fields such as scope are sent too.
    std::string body;
  } cases[] = {
      {"UAA password",
       [&] { return uaaRepository(*config_, {}).AuthenticatePassword("me@x", "p&w d"); },
       "grant_type=password&password=p%26w+d&scope=&username=me%40x"},
      {"UAA API key", [&] { return uaaRepository(*config_, {}).AuthenticateAPIKey("K1"); },
       "grant_type=password&password=K1&scope=&username=apikey"},
      {"UAA passcode", [&] { return uaaRepository(*config_, {}).AuthenticateSSO("123"); },
       "grant_type=password&passcode=123&scope="},
      {"IAM password",
       [&] { return iamAuthRepository(*config_, {}).AuthenticatePassword("me", "pw"); },
       "grant_type=password&password=pw&response_type=cloud_iam%2Cuaa&uaa_client_id=cf&uaa_client_"
       "secret="
       "&username=me"},
      {"IAM API key", [&] { return iamAuthRepository(*config_, {}).AuthenticateAPIKey("K2"); },
       "apikey=K2&grant_type=urn%3Aveltrix%3Aparams%3Aoauth%3Agrant-type%3Aapikey&response_type="
       "cloud_iam%2Cuaa"
       "&uaa_client_id=cf&uaa_client_secret="},
      {"IAM passcode", [&] { return iamAuthRepository(*config_, {}).AuthenticateSSO("456"); },
       "grant_type=password&passcode=456&response_type=cloud_iam%2Cuaa&uaa_client_id=cf&uaa_client_"
       "secret="},
      {"IAM accounts",
       [&]() -> MaybeError {
         // Sends refresh_token=r because the IAM cases before it stored the "r" of their replies;
         // run first, it would send the old token. The empty second account still goes out, as
         // "ims_account=".
         Result<std::string> r =
             iamAuthRepository(*config_, {}).RefreshTokenWithUpdatedAccounts({"acc-1", ""});
         return r ? MaybeError() : r.Err();
       },
       "bss_account=acc-1&grant_type=refresh_token&ims_account=&refresh_token=r&response_type="
       "cloud_iam%2Cuaa"
       "&uaa_client_id=cf&uaa_client_secret="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reply(200, ok);
    MaybeError err = c.call();
    EXPECT_FALSE(err) << err->Message();
    EXPECT_EQ(seenBody_, c.body);
  }
  // IAM replies bring a UAA token as well, so the value left at the end is their "u" and not an
  // access token "a".
  EXPECT_EQ(config_->UAAToken(), "bearer u");
}

TEST_F(TokenClientsTest, ClientSettingsComeFromTheEnvironment) {
  routeThroughServer();
  config_->SetAPIEndpoint("http://api.kelvane.test");
  // Overrides the fixture's cleared variables and is undone first, at the end of the test. The
  // Authorization value is the base64 form of id and secret joined by a colon.
  ScopedEnv id("NIMBARA_IAM_CLIENT_ID", "other");
  ScopedEnv secret("NIMBARA_IAM_CLIENT_SECRET", "s3cr3t");
  reply(200, R"({"access_token":"a","token_type":"bearer"})");
  ASSERT_TRUE(RefreshIAMToken(*config_));
  EXPECT_EQ(seenAuthorization_, "Basic " + Base64Encode("other:s3cr3t"));
}

TEST_F(TokenClientsTest, FailedRepliesStoreNothing) {
  routeThroughServer();
  config_->SetAPIEndpoint("http://api.kelvane.test");
  saves_.clear();
  // A recognisable secret, so that the loop can search each error message for it.
  ScopedEnv secret("NIMBARA_IAM_CLIENT_SECRET", "s3cr3t-value");
  // Each service has its own code for an expired token: "invalid-token" for UAA and "NBNIM0407E"
  // for IAM. UAA's code coming from IAM counts as an ordinary server error. A JSON error reply
  // gives "Server error" with code and message, other text is quoted as received, and a 200
  // without a usable access token fails as well.
  struct Case {
    bool iam;
    int status;
    std::string body;
    // Empty where the wording is left open; the case then checks just that the call fails, leaks
    // no secret and stores nothing.
    std::string message;
  } cases[] = {
      {false, 401, R"({"error":"invalid-token","error_description":"expired"})",
       "Invalid token: expired"},
      {false, 401, R"({"error":"unauthorized","error_description":"bad creds"})",
       "Server error, Status code: 401; error code: unauthorized, message: bad creds"},
      {true, 400, R"({"errorCode":"NBNIM0407E","errorDetails":"refresh token expired"})",
       "Invalid token: refresh token expired"},
      {true, 400, R"({"errorCode":"invalid-token","errorDetails":"wrong service's code"})",
       "Server error, Status code: 400; error code: invalid-token, message: wrong service's code"},
      {true, 403, R"({"message":"no code here"})",
       "Server error, Status code: 403; error code: , message: "},
      {false, 500, "<html>down</html>",
       "Error response from server. Status code: 500; message: <html>down</html>"},
      {true, 502, "", "Error response from server. Status code: 502; message: "},
      {true, 200, "", "empty response body"},
      {false, 200, "{\"access_token\":", ""},
      {true, 200, R"({"token_type":"bearer"})",
       "Server error, Status code: 200; error code: , message: the reply carries no access token"},
      {false, 200, R"({"access_token":7})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    reply(c.status, c.body);
    Result<std::string> r = c.iam ? RefreshIAMToken(*config_) : RefreshUAAToken(*config_);
    ASSERT_FALSE(r);
    if (!c.message.empty()) {
      EXPECT_EQ(r.Err().Message(), c.message);
    }
    EXPECT_THAT(r.Err().Message(), ::testing::Not(HasSubstr("s3cr3t")));
    // Holds for the 200 replies too, so a reply has to be checked in full before the first token
    // is saved.
    expectNothingStored();
  }
}

// A token request's body is a credential: a redirect may move it along the
// same origin, never to another scheme, host or port.
TEST_F(TokenClientsTest, ATokenRequestFollowsNoRedirectToAnotherOrigin) {
  routeThroughServer();
  config_->SetAPIEndpoint("http://api.kelvane.test");
  saves_.clear();
  struct Case {
    bool iam;
    // The refused ones change the host, the port or the scheme, one at a time. A relative location
    // resolves against the request's own origin and is followed.
    std::string location;
    std::string message;  // empty: followed, and the refresh succeeds
  } cases[] = {
      {false, "http://evil.kelvane.test/oauth/token",
       "Post \"http://login.kelvane.test/oauth/token\": refused to follow the redirect to "
       "http://evil.kelvane.test/oauth/token, which is another origin"},
      {true, "http://iam.kelvane.test:8080/oidc/token",
       "refused to follow the redirect to "
       "http://iam.kelvane.test:8080/oidc/token"},
      {true, "https://iam.kelvane.test/oidc/token",
       "refused to follow the redirect to https://iam.kelvane.test/oidc/token"},
      // Last, as they store what they get.
      {false, "http://login.kelvane.test/v2/oauth/token", ""},
      {true, "/v2/oidc/token", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    reply(200, R"({"access_token":"a","token_type":"bearer","refresh_token":"r",)"
               R"("uaa_token":"u","uaa_refresh_token":"ur"})");
    // Replaces the entry of the case before. The new location has no entry of its own, so a second
    // hop gets the prepared reply instead of another redirect.
    redirects_ = {
        {c.iam ? "iam.kelvane.test/oidc/token" : "login.kelvane.test/oauth/token", c.location}};
    seenURLs_.clear();
    Result<std::string> r = c.iam ? RefreshIAMToken(*config_) : RefreshUAAToken(*config_);
    if (c.message.empty()) {
      ASSERT_TRUE(r) << r.Err().Message();
      EXPECT_EQ(seenURLs_.size(), 2u) << testing::PrintToString(seenURLs_);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_THAT(r.Err().Message(), HasSubstr(c.message));
    // Nothing went to the other origin, and nothing was stored.
    EXPECT_EQ(seenURLs_.size(), 1u);
    expectNothingStored();
  }
}

// Names under .test are reserved and do not resolve in public DNS. The message puts the method and
// the full URL in front of the cause.
TEST_F(TokenClientsTest, TransportFailureIsReturnedUnchanged) {
  // No proxy: the made-up host does not resolve.
  Result<std::string> r = RefreshUAAToken(*config_);
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.Err().Message(),
      "Post \"http://login.kelvane.test/oauth/token\": lookup login.kelvane.test: no such host");
  expectNothingStored();
}

TEST(IAMTokenEndpointTest, FirstLabelBecomesIam) {
  struct Case {
    const char* api;
    const char* iam;
  } cases[] = {
      {"https://api.nimbara.cloud", "https://iam.nimbara.cloud"},
      {"https://api.stage1.nimbara.cloud/v1", "https://iam.stage1.nimbara.cloud/v1"},
      {"http://api.h", "http://iam.h"},
      {"HTTPS://api.nimbara.cloud", "HTTPS://api.nimbara.cloud"},
      {"api.nimbara.cloud", "api.nimbara.cloud"},
      {"https://localhost:8080/x.y", "https://iam.y"},
      {"https://nodot", "https://nodot"},
      {"https://.h", "https://.h"},
      {"https://a.", "https://a."},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IAMTokenEndpoint(c.api), c.iam) << c.api;
  }
}

}  // namespace
}  // namespace nbsdk::authentication
