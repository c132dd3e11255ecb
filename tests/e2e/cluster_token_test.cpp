// `nb kl cluster-token CLUSTER` as the Kubernetes CLI runs it: one
// ExecCredential on standard output and nothing else, a failure as one line
// on standard error. The runs through kubectl itself are in kubectl_test.cpp.

#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The expiry as kubectl reads it: RFC 3339 in UTC.
std::string utc(int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds t{std::chrono::seconds{seconds}};
  // floor rounds towards the past, so the time of day stays non-negative even before 1970. For
  // 1700000000 it gives day 19675 with 80000 seconds left, which prints as 2023-11-14T22:13:20Z.
  const auto day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss time{t - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()));
  return text;
}

// nlohmann::json keeps an object's members sorted by key, so the names come out in alphabetical
// order whatever order the text had. Expected lists must be written sorted too.
std::vector<std::string> keys(const nlohmann::json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// The plug-in repository offers a newer release, so a notice is due.
class NoticeDueTest : public E2ETest {
 protected:
  std::vector<std::string> SimOptions() const override {
    // The notice is due only while the plug-in's own version is below this one, as Newer compares
    // them part by part.
    return {"--deploy-delay", "0", "--latest-version", "9.9.9"};
  }
};

TEST_F(NoticeDueTest, TheCredentialIsOneDocumentWithTheLoginsTokenAndItsExpiry) {
  const struct {
    const char* what;
    std::string execInfo;  // KUBERNETES_EXEC_INFO, unset when empty
    const char* apiVersion;
  } cases[] = {
      {"run by hand", "", "client.authentication.k8s.io/v1"},
      {"kubectl, v1",
       R"({"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1","spec":{"interactive":false}})",
       "client.authentication.k8s.io/v1"},
      {"kubectl, v1beta1",
       R"({"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1beta1","spec":{"interactive":false}})",
       "client.authentication.k8s.io/v1beta1"},
      {"information that is not JSON", "{", "client.authentication.k8s.io/v1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.execInfo.empty()) {
      // The environment carries over from case to case, so the variable has to be removed, not
      // merely left unset.
      Env().erase("KUBERNETES_EXEC_INFO");
    } else {
      Env()["KUBERNETES_EXEC_INFO"] = c.execInfo;
    }
    const ProcessResult r = RunKl({"cluster-token", "alpha"});
    ASSERT_EQ(r.exit_code, 0) << Describe(r);
    // Run skips the update check for the credential command, so the notice this fixture makes due
    // may not show up on standard error either.
    EXPECT_EQ(r.err, "");
    // Strict parsing: a notice or progress line anywhere fails here.
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    // Has to be an assertion that stops the test: the lookups below need an object, and a failed
    // parse yields a discarded value instead.
    ASSERT_TRUE(doc.is_object()) << r.out;
    EXPECT_THAT(keys(doc), ElementsAre("apiVersion", "kind", "status"));
    EXPECT_EQ(doc["apiVersion"], c.apiVersion);
    EXPECT_EQ(doc["kind"], "ExecCredential");
    EXPECT_THAT(keys(doc["status"]), ElementsAre("expirationTimestamp", "token"));
    const nlohmann::json claims = StoredIAMClaims();
    const std::string stored = HostFile().value("IAMToken", "");
    // The host stores the token behind its type and a blank, as in "Bearer abc", while the
    // credential carries only "abc". Without a blank, npos + 1 wraps to 0 and the whole text is
    // compared.
    EXPECT_EQ(doc["status"]["token"], stored.substr(stored.find(' ') + 1));
    EXPECT_EQ(doc["status"]["expirationTimestamp"], utc(claims.value("exp", int64_t{0})));
  }
  // The notice the credential left out is still due for a command a person runs.
  EXPECT_THAT(RunKl({"datacenters"}).out, HasSubstr("is now available"));
}

TEST_F(E2ETest, TheCredentialOfAnExpiredTokenIsARefreshedOne) {
  ExpireStoredAccessTokens();
  // Read before the run, because a refresh replaces the stored token and its expiry with it.
  const auto before = StoredIAMClaims().value("exp", int64_t{0});
  const ProcessResult r = RunKl({"cluster-token", "alpha"});
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  const auto doc = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  const auto exp = StoredIAMClaims().value("exp", int64_t{0});
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Shows that the token really had expired beforehand; without this, the next check could pass
  // with no renewal at all.
  EXPECT_LT(before, now);
  EXPECT_GT(exp, now) << "the stored token was not renewed";
  const std::string stored = HostFile().value("IAMToken", "");
  EXPECT_EQ(doc["status"]["token"], stored.substr(stored.find(' ') + 1));
  EXPECT_EQ(doc["status"]["expirationTimestamp"], utc(exp));
}

TEST_F(E2ETest, ACredentialThatCannotBeMadeIsOneLineOnStandardError) {
  const struct {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {"no cluster", [] {}, {"cluster-token"}, "Usage: nb kl cluster-token <name or id>"},
      {"a flag it does not have",
       [] {},
       {"cluster-token", "-x", "alpha"},
       "Incorrect Usage: flag provided but not defined: -x"},
      {"a flag that holds control characters",
       [] {},
       {"cluster-token", "--\x1b]0;owned\x07\n", "alpha"},
       "Incorrect Usage: flag provided but not defined: -\\x1b]0;owned\\x07\\x0a"},
      {"an ExecCredential version it cannot write",
       [this] {
         Env()["KUBERNETES_EXEC_INFO"] =
             R"({"apiVersion":"client.authentication.k8s.io/v1alpha1"})";
       },
       {"cluster-token", "alpha"},
       "The Kubernetes CLI asked for an ExecCredential of "
       "\"client.authentication.k8s.io/v1alpha1\"; this command writes "
       "client.authentication.k8s.io/v1 and client.authentication.k8s.io/v1beta1."},
      {"a login that cannot be renewed",
       [this] {
         Env().erase("KUBERNETES_EXEC_INFO");
         ExpireStoredAccessTokens();
         SpoilStoredRefreshTokens();
       },
       {"cluster-token", "alpha"},
       "The nb login has expired, so no credential for cluster alpha could be made. Log in "
       "again with 'nb login', then retry."},
      {"no login",
       [this] { ASSERT_EQ(RunNb({"logout"}).exit_code, 0); },
       {"cluster-token", "alpha"},
       "nb is not logged in, so no credential for cluster alpha could be made. Log in with "
       "'nb login', then retry."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    // Nothing may wait for an answer: standard input is closed at once.
    const ProcessResult r = RunKl(c.args);
    EXPECT_EQ(r.exit_code, 1) << Describe(r);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.line + "\n");
    ExpectNoTokens(r);
  }
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Help is not a failure: it stays on standard output, as the plug-in's help
// command prints it.
TEST_F(E2ETest, HelpThatWasAskedForIsTheCommandsHelpOnStandardOutput) {
  const ProcessResult asked = RunPlugin({"help", "cluster-token"});
  ASSERT_EQ(asked.exit_code, 0) << Describe(asked);
  ASSERT_THAT(asked.out, HasSubstr("nb kl cluster-token <name or id>"));
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const ProcessResult r = RunKl({"cluster-token", flag, "alpha"});
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_EQ(r.out, asked.out);
    EXPECT_EQ(r.err, "");
  }
}

// A host file that does not decode fails the run before the command starts:
// still one line on standard error that names the file, with the bytes of
// it that the decoder quotes escaped.
TEST_F(E2ETest, AHostFileThatDoesNotDecodeIsOneLineOnStandardError) {
  const std::string cf = Home() + "/.nimbara/.cf/config.json";
  const std::string host = Home() + "/.nimbara/config.json";
  const struct {
    const char* what;
    std::string path;
    std::string bytes;
    std::string shown;  // a part of the line
  } cases[] = {
      {"an empty Cloud Foundry file", cf, "", "unexpected end of input"},
      {"a Cloud Foundry file cut short in a text holding a C1 control", cf,
       "{\"Target\":\"\xc2\x9b"
       "2J",
       "'\"\\u009b2J'"},
      {"a host file that is not JSON", host, "{\"IAMToken\": nope}", "invalid literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string kept = ReadFile(c.path);
    writeFile(c.path, c.bytes);
    const ProcessResult r = RunKl({"cluster-token", "alpha"});
    writeFile(c.path, kept);
    EXPECT_EQ(r.exit_code, 1) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err,
                ::testing::StartsWith("Configuration error: decode " + PrintedPath(c.path) + ": "));
    EXPECT_THAT(r.err, HasSubstr(c.shown));
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos) << r.err;
  }
}

// The token service refuses the refresh with a reply of its own making:
// control characters in both fields, and the login's refresh token and the
// access token it was to replace echoed back. The refresh goes to a second
// simulator that refuses every token request, so that the login before it
// went through.
TEST_F(E2ETest, ATokenServiceRefusalIsOneEscapedLineWithoutTheLoginsSecrets) {
  ExpireStoredAccessTokens();
  const nlohmann::json host = HostFile();
  const std::string access = host.value("IAMToken", "");
  const std::string refresh = host.value("IAMRefreshToken", "");
  ASSERT_FALSE(refresh.empty());
  const nlohmann::json reply = {
      {"errorCode", "NBX\x1b]0;owned\x07"},
      {"errorDetails", "refresh token " + refresh + " has been revoked\x1b[2J\r\nfor " +
                           access.substr(access.find(' ') + 1) + " \u009b6n"}};
  const SimProcess refusing({"--fail", "/oidc/token:100:400:" + reply.dump()},
                            Home() + "/refusing-sim.log");
  nlohmann::json cf = CFFile();
  cf["Target"] = "http://api.localhost:" + std::to_string(refusing.Port());
  writeFile(Home() + "/.nimbara/.cf/config.json", cf.dump());

  const ProcessResult r = RunKl({"cluster-token", "alpha"});
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "The nb login could not be renewed for cluster alpha (Server error, Status code: 400; "
            "error code: NBX\\x1b]0;owned\\x07, message: refresh token [PRIVATE DATA HIDDEN] "
            "has been revoked\\x1b[2J\\x0d\\x0afor [PRIVATE DATA HIDDEN] \\u009b6n). Retry, "
            "or log in again with 'nb login'.\n");
  ExpectNoTokens(r);
}

}  // namespace
}  // namespace e2e
