/*
 * Drives the service client against a loopback server and checks what is sent and which error
 * comes back. A request goes through a UAA check, an IAM check, a refresh and one-second wait
 * where a token is stale, then the HTTP call and the mapping of its reply. The tests steer these
 * stages through the fake context, the server's reply and the endpoint's BaseURL, Sleep, Now and
 * IdleTimeout. An endpoint is filled from the context when it is built, so tests change the
 * context first. The last tests check the URL and JSON helpers without a server.
 */
#include "plugin/resources/pellor/pellor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "lib/json_fields.h"
#include "nimbara-cli-sdk/common/timing/timing.h"
#include "plugin/resources/pellor/service_fixture.h"
#include "support/fake_context.h"
#include "support/os.h"
#include "support/process.h"

namespace kelvane::resources::pellor {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::Now;
using testing::Reply;
using testing::ServiceServer;
using ::testing::StartsWith;
using testing::Token;
using testing::TraceCapture;

// Keeps settings mirrored into the environment by other tests from
// reaching the endpoint under test.
class ClearedEnv {
 public:
  // Reads each value before unsetting it and appends it in the order of names_, so that the
  // destructor can pair the two lists by index.
  explicit ClearedEnv(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string& n : names_) {
      saved_.push_back(testsupport::GetEnv(n));
      testsupport::SetEnv(n, std::nullopt);
    }
  }
  ~ClearedEnv() {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (saved_[i]) testsupport::SetEnv(names_[i], saved_[i]);
    }
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::optional<std::string>> saved_;
};

class PipelineTest : public ::testing::Test {
 protected:
  // Tests that loop over cases call this again to restore tokens that a refresh may have replaced.
  // It does not touch sleeps, the refresh counters or refresh_fails, so a loop that compares those
  // resets them itself, and a refresh_fails set before the loop stays in force.
  void SetUp() override {
    context.iam_token = "Bearer " + Token({{"exp", Now() + 3600}, {"iat", Now() - 60}});
    context.uaa_token = "bearer " + Token({{"exp", Now() + 3600}, {"user_id", "u"}});
    context.iam_refresh = "iam-refresh-secret-value";
    context.account_id = "account-1";
    context.org.GUID = "org-guid";
    context.space.GUID = "space-guid";
  }

  // Points a context-filled endpoint at the loopback server and records waits instead of sitting
  // through them. The Sleep hook captures the fixture, so the endpoint must not outlive the test.
  PellorEndpoint endpoint(const std::string& user = "", const std::string& key = "") {
    PellorEndpoint e = GetPellorEndpoint(context, user, key);
    e.BaseURL = server.URL() + "/v1";
    e.Sleep = [this](std::chrono::seconds s) { sleeps.push_back(s); };
    return e;
  }

  testsupport::TempDir dir;
  // Declared after dir because it is built from dir's path; members are destroyed in reverse, so
  // the directory also outlasts the context.
  testsupport::FakeContext context{dir.path()};
  ServiceServer server;
  // The waits the client asked for, in order; empty means that no refresh led to a pause.
  std::vector<std::chrono::seconds> sleeps;
};

TEST_F(PipelineTest, GetPellorEndpointFillsItselfFromTheContext) {
  ClearedEnv env({"api-endpoint", "api-version"});
  ASSERT_FALSE(context.PluginConfig().Set("api-endpoint", "https://svc.example").has_value());
  const PellorEndpoint e = GetPellorEndpoint(context, "ferrane-user", "ferrane-key");
  EXPECT_EQ(e.AccessToken, context.iam_token);
  // The setting holds only the host, so the /v1 here is added while the endpoint is built.
  EXPECT_EQ(e.BaseURL, "https://svc.example/v1");
  EXPECT_EQ(e.AccountID, "account-1");
  EXPECT_EQ(e.OrgID, "org-guid");
  EXPECT_EQ(e.SpaceID, "space-guid");
  EXPECT_EQ(e.RefreshToken, "iam-refresh-secret-value");
  EXPECT_EQ(e.UAAToken, context.uaa_token);
  EXPECT_EQ(e.FerraneUsername, "ferrane-user");
  EXPECT_EQ(e.FerraneAPIKey, "ferrane-key");
  EXPECT_EQ(e.Context, &context);
}

TEST_F(PipelineTest, SendsTheIdentityHeaders) {
  struct Case {
    std::string user, key;
  } cases[] = {
      {"", ""}, {"infra-user", ""}, {"", "infra-key-123"}, {"infra-user", "infra-key-123"}};
  // The four cases cover both Ferrane values present, both missing and either one alone, since the
  // two headers are decided separately.
  for (const Case& c : cases) {
    PellorEndpoint e = endpoint(c.user, c.key);
    ASSERT_FALSE(e.makeRequest("GET", "/clusters", std::nullopt).has_value());
    const testing::Seen seen = server.Last();
    EXPECT_EQ(seen.target, "/v1/clusters");
    EXPECT_EQ(seen.Header("Authorization"), context.iam_token);
    EXPECT_EQ(seen.Header("X-Auth-UAA-Token"), context.uaa_token);
    EXPECT_EQ(seen.Header("X-Auth-Refresh-Token"), "iam-refresh-secret-value");
    EXPECT_EQ(seen.Header("X-Auth-Resource-Org"), "org-guid");
    EXPECT_EQ(seen.Header("X-Auth-Resource-Space"), "space-guid");
    EXPECT_EQ(seen.Header("X-Auth-Resource-Account"), "account-1");
    EXPECT_EQ(seen.Header("Accept"), "application/json");
    EXPECT_EQ(seen.Header("Content-Type"), "application/json");
    // An empty Ferrane value leaves its header out altogether, unlike the identity headers, which
    // go out even when empty. With only the key given, the username header reads "<absent>" and
    // the key header holds the key.
    EXPECT_EQ(seen.Header("X-Auth-Ferrane-Username"), c.user.empty() ? "<absent>" : c.user);
    EXPECT_EQ(seen.Header("X-Auth-Ferrane-APIKey"), c.key.empty() ? "<absent>" : c.key);
  }
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(context.uaa_refreshes + context.iam_refreshes, 0);
}

TEST_F(PipelineTest, EmptyIdentityValuesAreStillSent) {
  context.iam_token.clear();
  context.uaa_token.clear();
  context.iam_refresh.clear();
  context.account_id.clear();
  context.org.GUID.clear();
  context.space.GUID.clear();
  // The raw recorder stands in for the usual server here because only it can tell an empty header
  // from a missing one.
  testing::RawRecorder raw;
  PellorEndpoint e = endpoint();
  e.BaseURL = raw.URL() + "/v1";
  ASSERT_FALSE(e.makeRequest("DELETE", "/credentials", std::nullopt).has_value());
  const std::string head = raw.Head();
  EXPECT_THAT(head, StartsWith("DELETE /v1/credentials HTTP/1.1\r\n"));
  // Header names travel in their canonical spelling.
  for (const char* line :
       {"Authorization:", "X-Auth-Uaa-Token:", "X-Auth-Refresh-Token:", "X-Auth-Resource-Org:",
        "X-Auth-Resource-Space:", "X-Auth-Resource-Account:"}) {
    // The line break on both sides pins the value as empty: the header must start its line and end
    // right after the colon.
    EXPECT_THAT(head, HasSubstr(std::string("\r\n") + line + "\r\n")) << line;
  }
  EXPECT_THAT(head, HasSubstr("\r\nAccept: application/json\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nContent-Type: application/json\r\n"));
  EXPECT_THAT(head, Not(HasSubstr("Ferrane")));
  // An empty token cannot be decoded, so it does not count as expired and sets off no refresh.
  EXPECT_EQ(context.uaa_refreshes + context.iam_refreshes, 0);
}

TEST_F(PipelineTest, ValidTokensTraceTheChecksThenTheRequest) {
  TraceCapture trace;
  PellorEndpoint e = endpoint();
  ASSERT_FALSE(e.makeRequest("GET", "/subnets", std::nullopt).has_value());
  const std::string text = trace.Text();
  const std::string request = "UAA, IAM token's are valid, preparing to make request: GET " +
                              server.URL() + "/v1/subnets\n";
  // Searching backwards from position 0 can match only at position 0, so this is a prefix test:
  // nothing may be traced before the two checks and the request line.
  EXPECT_EQ(text.rfind("Validating UAA token locally\nValidating IAM token locally\n" + request, 0),
            0u)
      << text;
  EXPECT_THAT(text, HasSubstr("Request success: HTTP/1.1 200 OK"));
  EXPECT_THAT(text, Not(HasSubstr("Sleeping")));
}

TEST_F(PipelineTest, AnExpiredTokenIsRefreshedOnceAndTheNewOneSent) {
  struct Case {
    const char* name;
    // Chooses which of the two tokens gets the claims; the other keeps its good value from SetUp,
    // so its counter must stay at 0.
    bool uaa;
    nlohmann::json claims;
  } cases[] = {
      {"UAA expired a second ago", true, {{"exp", Now() - 1}}},
      {"UAA not valid before later", true, {{"nbf", Now() + 120}}},
      {"IAM issued in the future", false, {{"iat", Now() + 3600}, {"exp", Now() + 7200}}},
      {"IAM expired", false, {{"exp", Now() - 10}}},
  };
  for (const Case& c : cases) {
    // The previous case left a refreshed token in the context, so the good pair is put back before
    // one of them is spoiled.
    SetUp();
    sleeps.clear();
    context.uaa_refreshes = context.iam_refreshes = 0;
    if (c.uaa) {
      context.uaa_token = "bearer " + Token(c.claims);
    } else {
      context.iam_token = "Bearer " + Token(c.claims);
    }
    TraceCapture trace;
    PellorEndpoint e = endpoint();
    ASSERT_FALSE(e.makeRequest("GET", "/clusters", std::nullopt).has_value()) << c.name;
    // The refreshed token is current, so a second request refreshes nothing.
    ASSERT_FALSE(e.makeRequest("GET", "/clusters", std::nullopt).has_value()) << c.name;

    EXPECT_EQ(context.uaa_refreshes, c.uaa ? 1 : 0) << c.name;
    EXPECT_EQ(context.iam_refreshes, c.uaa ? 0 : 1) << c.name;
    // Two requests were made but one wait is expected: the pause belongs to the refresh, not to
    // the request.
    EXPECT_EQ(sleeps, std::vector<std::chrono::seconds>{std::chrono::seconds(1)}) << c.name;
    const testing::Seen seen = server.Last();
    if (c.uaa) {
      // The replacement "new-uaa" is not a JWT, so the check before the second request cannot
      // decode it and leaves it in place. Both the endpoint and the last request must hold it.
      EXPECT_EQ(seen.Header("X-Auth-UAA-Token"), "bearer new-uaa") << c.name;
      EXPECT_EQ(e.UAAToken, "bearer new-uaa");
    } else {
      EXPECT_EQ(seen.Header("Authorization"), "Bearer new-iam") << c.name;
      EXPECT_EQ(e.AccessToken, "Bearer new-iam");
    }
    const std::string kind = c.uaa ? "UAA" : "IAM";
    // One unbroken substring also pins the order: check, refresh, success, and only then the wait.
    EXPECT_THAT(trace.Text(),
                HasSubstr("Validating " + kind + " token locally\nThe " + kind +
                          " token is expired, attempting to refresh\nUpdated " + kind +
                          " token successfully\nSleeping for a moment to allow token issue time "
                          "to become valid\n"))
        << c.name;
  }
}

// Token times are whole seconds past 2038, where a 32-bit count of seconds
// would have wrapped to a time long past; each is read and compared in full.
TEST_F(PipelineTest, TokenTimesAfter2038AreComparedInFull) {
  // Kept in a signed 32-bit count, 2208988800 would become 2208988800 - 4294967296 = -2085978496,
  // a time before 1970, and a token good until 2040 would look long expired.
  constexpr int64_t y2040 = 2208988800;  // 2040-01-01T00:00:00Z
  constexpr int64_t y2100 = 4102444800;  // 2100-01-01T00:00:00Z
  // The last case catches truncation to the low 32 bits: its expiry is now plus 4294967296, which
  // would shrink to exactly now and no longer lie in the future. The other cases put the clock on
  // either side of exp, iat and nbf, so both a needless refresh and a missed one show up.
  struct Case {
    const char* name;
    int64_t now;
    nlohmann::json claims;
    bool refreshed;
  } cases[] = {
      {"good until 2040", y2040 - 3600, {{"exp", y2040}, {"iat", y2040 - 7200}}, false},
      {"expired in 2040", y2040 + 1, {{"exp", y2040}}, true},
      {"good until 2100", y2100 - 1, {{"exp", y2100}, {"iat", y2040}, {"nbf", y2040}}, false},
      {"expired in 2100", y2100 + 1, {{"exp", y2100}}, true},
      {"issued in 2100, now 2040", y2040, {{"exp", y2100 + 3600}, {"iat", y2100}}, true},
      {"good only from 2100", y2100 - 60, {{"exp", y2100 + 3600}, {"nbf", y2100}}, true},
      {"good for 2^32 s more", y2040, {{"exp", y2040 + (int64_t{1} << 32)}}, false},
  };
  for (const Case& c : cases) {
    // Runs each case once against the IAM token and once against the UAA token, since each has its
    // own check.
    for (bool uaa : {false, true}) {
      SetUp();
      context.uaa_refreshes = context.iam_refreshes = 0;
      // The other token stays good whatever the clock says.
      context.uaa_token = "bearer " + Token({{"user_id", "u"}});
      context.iam_token = "Bearer " + Token({{"sub", "u"}});
      (uaa ? context.uaa_token : context.iam_token) =
          (uaa ? "bearer " : "Bearer ") + Token(c.claims);
      PellorEndpoint e = endpoint();
      // Replaces the clock that the token checks read. It refers to the loop's case, which is fine
      // because the endpoint ends with the same iteration.
      e.Now = [&c] { return c.now; };
      ASSERT_FALSE(e.makeRequest("GET", "/clusters", std::nullopt).has_value()) << c.name;
      // The condition groups as (uaa && c.refreshed) ? 1 : 0, so the token that was not spoiled
      // must show no refresh.
      EXPECT_EQ(context.uaa_refreshes, uaa && c.refreshed ? 1 : 0) << c.name << " uaa=" << uaa;
      EXPECT_EQ(context.iam_refreshes, !uaa && c.refreshed ? 1 : 0) << c.name << " uaa=" << uaa;
    }
  }
}

TEST_F(PipelineTest, TokensThatDoNotDecodeAreSentUnexamined) {
  // Really expired, so that the cases built on it prove something: if the upper-case scheme or the
  // extra trailing part were accepted, the expiry would be noticed and a refresh counted.
  const std::string expired = Token({{"exp", Now() - 100}});
  const std::string cases[] = {"", "not-a-jwt", "BEARER " + expired, "bearer a.b",
                               "Bearer " + expired + ".x"};
  for (const std::string& token : cases) {
    context.uaa_token = token;
    context.iam_token = token;
    // The endpoint is built inside the loop because it takes its tokens from the context at that
    // moment.
    PellorEndpoint e = endpoint();
    ASSERT_FALSE(e.makeRequest("GET", "/clusters", std::nullopt).has_value()) << token;
    // An empty value is dropped by the test server; the test above shows it
    // is sent.
    const std::string shown = token.empty() ? "<absent>" : token;
    EXPECT_EQ(server.Last().Header("Authorization"), shown);
    EXPECT_EQ(server.Last().Header("X-Auth-UAA-Token"), shown);
  }
  EXPECT_EQ(context.uaa_refreshes + context.iam_refreshes, 0);
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(PipelineTest, AFailedRefreshSendsNothing) {
  // Set once, before the loop, since SetUp does not reset it.
  context.refresh_fails = true;
  for (bool uaa : {true, false}) {
    SetUp();
    (uaa ? context.uaa_token : context.iam_token) = "bearer " + Token({{"exp", Now() - 1}});
    TraceCapture trace;
    PellorEndpoint e = endpoint();
    nbsdk::MaybeError err = e.makeRequest("GET", "/clusters", std::nullopt);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->Message(),
              "Login token is expired. Please update tokens using 'nb login' and try again");
    // The error text is the same for both tokens, so only the trace tells which refresh failed.
    EXPECT_THAT(trace.Text(),
                HasSubstr(uaa ? "Failed to refresh UAA token" : "Failed to refresh IAM token"));
    EXPECT_THAT(trace.Text(), Not(HasSubstr("preparing to make request")));
  }
  // Checked after both passes: neither the UAA nor the IAM failure may let a request out, and a
  // failed refresh is not followed by a wait.
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(sleeps.empty());
}

// The claims handed back are those of the token the check leaves in force,
// so a caller never pairs a renewed token with the old one's expiry.
TEST_F(PipelineTest, TheIAMCheckHandsBackTheClaimsOfTheTokenInForce) {
  // Read once, so that the times put into the tokens and those expected back match to the second.
  const int64_t now = Now();
  const std::string current = "Bearer " + Token({{"exp", now + 3600}});
  const std::string stale = "Bearer " + Token({{"exp", now - 10}});
  const std::string renewed = "Bearer " + Token({{"exp", now + 7200}});
  struct Case {
    const char* name;
    std::string stored, refreshed;
    bool refreshFails;
    // Separate from expiresAt because a token that does not decode passes the check and still
    // yields no claims.
    bool ok;
    std::optional<int64_t> expiresAt;  // nullopt: no claims handed back
  } cases[] = {
      {"current", current, renewed, false, true, now + 3600},
      {"renewed", stale, renewed, false, true, now + 7200},
      {"renewed to a token that does not decode", stale, "Bearer new-iam", false, true,
       std::nullopt},
      {"does not decode", "not-a-jwt", renewed, false, true, std::nullopt},
      {"renewal refused", stale, renewed, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    context.iam_token = c.stored;
    context.refreshed_iam = c.refreshed;
    context.refresh_fails = c.refreshFails;
    PellorEndpoint e = endpoint();
    // Starts out filled on purpose. The check has to empty it when there are no claims to give,
    // and a value left untouched would fail the comparison below for the cases that expect none.
    std::optional<lib::RegisteredClaims> claims = lib::RegisteredClaims{};
    EXPECT_EQ(!e.checkIAMToken(nullptr, &claims).has_value(), c.ok);
    // Has to stop the test on a mismatch, because the comparison below dereferences expiresAt
    // whenever claims are present.
    ASSERT_EQ(claims.has_value(), c.expiresAt.has_value());
    if (claims) {
      EXPECT_EQ(claims->ExpiresAt, *c.expiresAt);
    }
  }
}

// The one test that pays the real wait.
TEST_F(PipelineTest, TheWaitAfterARefreshIsARealSecond) {
  context.uaa_token = "bearer " + Token({{"exp", Now() - 1}});
  // Built without the fixture's endpoint(), which would swap the wait for a recorder; this one
  // keeps its default Sleep.
  PellorEndpoint e = GetPellorEndpoint(context, "", "");
  e.BaseURL = server.URL() + "/v1";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(e.makeRequest("GET", "/clusters", std::nullopt).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(context.uaa_refreshes, 1);
}

struct Named {
  std::string name;
};
// nlohmann::json finds this function by argument-dependent lookup, so it must stay in the same
// namespace as Named. The "Named" passed on is what makes a decoding error read "Named.name".
void from_json(const nlohmann::json& j, Named& n) {
  lib::ExpectObject(j, "Named");
  lib::ReadField(j, "name", n.name, "Named");
}

TEST_F(PipelineTest, EachOutcomeMapsToItsErrorText) {
  // The keys are out of the expected order and "extra" is unknown. The expected message starts
  // with incidentID and lacks "extra", which shows that the record is parsed and written anew, not
  // passed through.
  const std::string incident =
      R"({"type":"Authentication","description":"Token rejected","incidentID":"inc-42",)"
      R"("code":"E0001","extra":true})";
  struct Case {
    const char* name;
    Reply reply;
    // Decides whether the body matters on success: "<html>" with status 200 is fine when no result
    // is asked for, while an empty 204 is an error when one is.
    bool wantResult;
    std::string error;  // empty: success
  } cases[] = {
      {"success with a body", {200, R"({"name":"x"})"}, true, ""},
      {"success ignores a body nobody asked for", {200, "<html>"}, false, ""},
      {"204 without result", {204, ""}, false, ""},
      {"204 where a result is expected", {204, ""}, true, "empty response body"},
      {"success body of the wrong type",
       {200, R"({"name":5})"},
       true,
       "cannot unmarshal number into field Named.name of type string"},
      {"service error record",
       {404, incident},
       false,
       R"({"incidentID":"inc-42","code":"E0001","description":"Token rejected","type":"Authentication"})"},
      {"incident id alone", {409, R"({"incidentID":"inc-7"})"}, true, R"({"incidentID":"inc-7"})"},
      {"error JSON without incident id",
       {404, R"({"code":"E1"})"},
       false,
       "Received unexpected response code: 404"},
      {"HTML error page",
       {500, "<html>oops</html>", "text/html"},
       true,
       "Received unexpected response code: 500"},
      {"empty error body", {503, ""}, false, "Received unexpected response code: 503"},
      {"error record of the wrong type",
       {400, R"({"incidentID":7})"},
       false,
       "Received unexpected response code: 400"},
      {"redirect without a target", {302, ""}, false, "Received unexpected response code: 302"},
  };
  for (const Case& c : cases) {
    server.reply = c.reply;
    PellorEndpoint e = endpoint();
    Named result;
    nbsdk::MaybeError err = c.wantResult ? e.makeRequest("GET", "/clusters/x", std::nullopt,
                                                         nbsdk::rest::Target::JSON(result))
                                         : e.makeRequest("GET", "/clusters/x", std::nullopt);
    if (c.error.empty()) {
      // gtest evaluates the streamed message only when the check fails, so Message() is not called
      // on an empty error.
      EXPECT_FALSE(err.has_value()) << c.name << ": " << err->Message();
    } else {
      ASSERT_TRUE(err.has_value()) << c.name;
      EXPECT_EQ(err->Message(), c.error) << c.name;
    }
  }
}

TEST_F(PipelineTest, AnUnknownHostNamesTheFullURL) {
  PellorEndpoint e = endpoint();
  // The .invalid domain is reserved and never resolves, so the lookup fails without depending on a
  // real host.
  e.BaseURL = "http://kelvane-no-such-host.invalid/v1";
  nbsdk::MaybeError err = e.makeRequest("GET", "/clusters/c1/workers", std::nullopt);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(),
            "unable to connect to http://kelvane-no-such-host.invalid/v1/clusters/c1/workers, "
            "please check your Internet Connection");
}

TEST_F(PipelineTest, OtherTransportFailuresPassThrough) {
  int port;
  {
    // The inner scope stops this server and gives up its port, so the later connection finds
    // nobody listening there.
    ServiceServer gone;
    port = std::stoi(gone.URL().substr(gone.URL().rfind(':') + 1));
  }
  PellorEndpoint e = endpoint();
  e.BaseURL = "http://127.0.0.1:" + std::to_string(port) + "/v1";
  nbsdk::MaybeError err = e.makeRequest("GET", "/clusters", std::nullopt);
  ASSERT_TRUE(err.has_value());
  EXPECT_THAT(err->Message(),
              HasSubstr("Get \"http://127.0.0.1:" + std::to_string(port) + "/v1/clusters\": "));
  EXPECT_THAT(err->Message(), Not(HasSubstr("unable to connect")));

  // With an empty base the URL is just the path and has no scheme, so this failure comes before
  // any connection.
  e.BaseURL = "";
  err = e.makeRequest("GET", "/clusters", std::nullopt);
  ASSERT_TRUE(err.has_value());
  EXPECT_THAT(err->Message(), HasSubstr("unsupported protocol scheme"));
}

TEST_F(PipelineTest, AServiceSlowerThanTenSecondsTimesOut) {
  // Holds back the reply for one second longer than the limit under test. The server calls respond
  // with its lock held, so Requests() and Last() would block during this delay, and a respond
  // function that called them would deadlock.
  server.respond = [](const httplib::Request&) {
    nbsdk::timing::SleepFor(std::chrono::seconds(11));
    return Reply{200, "{}"};
  };
  PellorEndpoint e = endpoint();
  const auto start = std::chrono::steady_clock::now();
  nbsdk::MaybeError err = e.makeRequest("GET", "/clusters", std::nullopt);
  ASSERT_TRUE(err.has_value());
  EXPECT_THAT(err->Message(), HasSubstr("timeout awaiting response headers"));
  // Returning in under 11 seconds shows that the client gave up by itself and did not wait for the
  // late reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(11));
}

TEST_F(PipelineTest, AReplyThatStopsHalfwayEndsAtTheIdleLimit) {
  // Shared with the server's thread, which may look at it after the test.
  const auto release = std::make_shared<std::atomic<bool>>(false);
  server.handle = [release](const httplib::Request&, httplib::Response& res) {
    // Promises 1000 bytes and delivers one, so the client gets its headers and a first byte and
    // then waits for a body that never continues.
    res.set_content_provider(1000, "application/json",
                             [release](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write("[", 1);
                               // Keeps the connection open and silent until the test releases it,
                               // for at most 400 x 20 ms = 8 s; returning false then breaks off
                               // the reply.
                               for (int i = 0; i < 400 && !*release; ++i)
                                 nbsdk::timing::SleepFor(std::chrono::milliseconds(20));
                               return false;
                             });
  };
  PellorEndpoint e = endpoint();
  // Shortens the idle limit, which also appears as "1s" in the expected message.
  e.IdleTimeout = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  nbsdk::Result<std::vector<lib::Cluster>> got = e.GetAllClusters();
  const auto took = std::chrono::steady_clock::now() - start;
  *release = true;
  ASSERT_FALSE(got.Ok());
  EXPECT_THAT(got.Err().Message(),
              HasSubstr("Get \"" + server.URL() +
                        "/v1/clusters\": stalled: no data received for 1s (idle limit), "
                        "while reading body"));
  // Well below the 8 seconds the server may hold the line, so a pass means that the idle limit
  // ended the read.
  EXPECT_LT(took, std::chrono::milliseconds(3500));
}

// A whole run: refreshes, a service that echoes the credentials it got into
// its errors, a transport failure. No credential may reach the trace or an
// error text.
TEST_F(PipelineTest, NoCredentialReachesTheTraceOrAnErrorText) {
  context.uaa_token = "bearer " + Token({{"exp", Now() - 1}, {"user_id", "someone"}});
  // An issue time ten minutes ahead makes this token stale as well, so the run goes through both
  // refreshes.
  context.iam_token = "Bearer " + Token({{"iat", Now() + 600}});
  context.refreshed_uaa = "bearer " + Token({{"exp", Now() + 600}, {"jti", "fresh-uaa"}});
  context.refreshed_iam = "Bearer " + Token({{"exp", Now() + 600}, {"jti", "fresh-iam"}});
  // Copied now because the refreshes replace the tokens in the context, and the old ones must stay
  // hidden as well as the new.
  const std::vector<std::string> secrets = {context.uaa_token,     context.iam_token,
                                            context.refreshed_uaa, context.refreshed_iam,
                                            context.iam_refresh,   "ferrane-api-key-secret"};

  TraceCapture trace;
  std::vector<std::string> errors;
  server.respond = [](const httplib::Request& req) {
    const std::string echo = req.get_header_value("Authorization") + " " +
                             req.get_header_value("X-Auth-Uaa-Token") + " " +
                             req.get_header_value("X-Auth-Refresh-Token") + " " +
                             req.get_header_value("X-Auth-Ferrane-Apikey");
    if (req.path.ends_with("/record")) {
      // Puts the credentials into the fields of a service error record, whose text is carried into
      // the error message.
      return Reply{401, nlohmann::json{{"incidentID", "i-" + echo}, {"description", echo}}.dump()};
    }
    if (req.path.ends_with("/config")) return Reply{403, "denied for " + echo, "text/plain"};
    // The closing brace is missing, so decoding fails on a body that contains the credentials.
    return Reply{200, "{\"bad\": " + nlohmann::json(echo).dump()};
  };
  PellorEndpoint e = endpoint("infra-user", "ferrane-api-key-secret");
  Named result;
  // The errors are collected in order, and the checks below rely on it: 0 is /record, 1 is
  // /truncated, 2 is the download and 3 is the unknown host.
  for (const char* path : {"/record", "/truncated"}) {
    nbsdk::MaybeError err =
        e.makeRequest("GET", path, std::nullopt, nbsdk::rest::Target::JSON(result));
    ASSERT_TRUE(err.has_value()) << path;
    errors.push_back(err->Message());
  }
  nbsdk::MaybeError err = e.DownloadBinary("/clusters/c/config", dir.path() + "/bundle.zip");
  ASSERT_TRUE(err.has_value());
  errors.push_back(err->Message());
  e.BaseURL = "http://kelvane-no-such-host.invalid/v1";
  err = e.makeRequest("GET", "/clusters", std::nullopt);
  ASSERT_TRUE(err.has_value());
  errors.push_back(err->Message());

  // Several requests were made through the same endpoint, yet each token is refreshed once: the
  // new ones expire only after 600 seconds.
  EXPECT_EQ(context.uaa_refreshes, 1);
  EXPECT_EQ(context.iam_refreshes, 1);
  // The service did receive the credentials: the echo is what is hidden.
  EXPECT_EQ(server.Requests().front().Header("Authorization"), context.refreshed_iam);
  EXPECT_THAT(errors[0], HasSubstr("[PRIVATE DATA HIDDEN]"));
  EXPECT_THAT(errors[2], HasSubstr("denied for [PRIVATE DATA HIDDEN]"));
  const std::string text = trace.Text();
  for (const std::string& secret : secrets) {
    std::string_view bare = secret;
    // Drops the seven characters of the scheme, so that a token leaking without its "bearer " is
    // still caught. The refresh token and the API key have no scheme and are searched for whole.
    if (bare.starts_with("bearer ") || bare.starts_with("Bearer ")) bare.remove_prefix(7);
    EXPECT_THAT(text, Not(HasSubstr(std::string(bare)))) << secret;
    for (const std::string& error : errors) {
      EXPECT_THAT(error, Not(HasSubstr(std::string(bare)))) << secret;
    }
  }
}

TEST(ParseURL, JoinsAndCleansThePath) {
  // Base and path are cleaned as one: in "/v1" plus "/../../../etc" the first ".." removes v1 and
  // the others stop at the root, giving "/etc". An escaped slash stays "%2F" and does not become a
  // separator, and a query in the base ends up after the joined path.
  struct Case {
    std::string base, path, want;
  } cases[] = {
      {"https://svc.example/v1", "/clusters/c1", "https://svc.example/v1/clusters/c1"},
      {"https://svc.example", "/clusters", "https://svc.example/clusters"},
      {"https://svc.example/", "clusters/", "https://svc.example/clusters"},
      {"https://svc.example//v1//", "//clusters//x/", "https://svc.example/v1/clusters/x"},
      {"https://svc.example/v1/", "/./a/../b/.", "https://svc.example/v1/b"},
      {"https://svc.example/v1", "/../../../etc", "https://svc.example/etc"},
      {"https://svc.example:8443/v1?x=1", "/a%2Fb", "https://svc.example:8443/v1/a%2Fb?x=1"},
      {"https://svc.example", "", "https://svc.example"},
      {"/v1", "/clusters", "/v1/clusters"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    nbsdk::Result<std::string> got = ParseURL(c.base, c.path);
    ASSERT_TRUE(got.Ok()) << c.base << " + " << c.path << ": " << got.Err().Message();
    EXPECT_EQ(*got, c.want) << c.base << " + " << c.path;
  }
  // "%zz" is not a hex escape, and "://nothing" below has no scheme before its colon; both must
  // give an error, not a guessed URL.
  EXPECT_FALSE(ParseURL("https://svc.example/%zz", "/a").Ok());
  EXPECT_FALSE(ParseURL("://nothing", "/a").Ok());
}

TEST(PathSegment, KeepsOrdinaryNamesAndEscapesTheRest) {
  // Escaping goes byte by byte, so the two UTF-8 bytes c3 a9 become "%C3%A9". "." and ".." are
  // escaped because joining would resolve them as path steps, while "..." is an ordinary name. The
  // case with a NUL gives its length, since a plain literal would end at the NUL.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"mycluster-01_a.b~c", "mycluster-01_a.b~c"},
      {"a b", "a%20b"},
      {"a/b?c#d%e", "a%2Fb%3Fc%23d%25e"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"k=v;x:y@z", "k=v;x:y@z"},
      {"\xc3\xa9", "%C3%A9"},
      {std::string("a\0b", 3), "a%00b"},
  };
  for (const Case& c : cases) EXPECT_EQ(PathSegment(c.in), c.want) << c.in;
}

TEST(PrintJSON, RendersCompactJSONOrSaysWhyNot) {
  lib::ServiceBindResponse bound{"g", "ns", "secret", "b"};
  EXPECT_EQ(
      *PrintJSON(bound),
      R"({"serviceInstanceGUID":"g","namespaceID":"ns","secretName":"secret","binding":"b"})");
  // ordered_json keeps insertion order, whereas plain nlohmann::json sorts its keys; "z" before
  // "a" in the output shows that the order survives.
  nlohmann::ordered_json o;
  o["z"] = 1;
  o["a"] = {true, nullptr};
  EXPECT_EQ(*PrintJSON(o), R"({"z":1,"a":[true,null]})");
  // The byte ff can never occur in UTF-8, so the library refuses to serialize the string;
  // PrintJSON must hand that back as an error result.
  nbsdk::Result<std::string> bad = PrintJSON(nlohmann::json("\xff"));
  ASSERT_FALSE(bad.Ok());
  EXPECT_THAT(bad.Err().Message(), HasSubstr("UTF-8"));
}

}  // namespace
}  // namespace kelvane::resources::pellor
