/*
 * Tests how command-line arguments become Options, which messages wrong arguments produce, and how
 * a plan of fault rules is spent. ParseOptions returns either the options or an error text in one
 * variant: the tests of valid input unwrap it through a small helper, while the test of mistakes
 * inspects the text itself. The plan is tested directly, without a server.
 */
#include "sim/options.h"

#include <gtest/gtest.h>

namespace kelvane::sim {
namespace {

// Unwraps a successful parse. An unexpected error is recorded as a failure with its text, and
// default options are returned so that the test can go on.
Options parse(std::vector<std::string> args) {
  auto r = ParseOptions(args);
  if (auto* e = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << *e;
    return Options{};
  }
  return std::get<Options>(r);
}

TEST(Options, DefaultsServeAFreePortWithTheBuiltInSettings) {
  const Options o = parse({});
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.tokenLifetime, 3600);
  EXPECT_EQ(o.deployDelay, 5);
  EXPECT_EQ(o.iamClientSecret, "nbcli");
  EXPECT_EQ(o.latestVersion, DefaultLatestVersion());
  // Checks only the prefix, so the last part of the version can change without touching this test.
  EXPECT_EQ(DefaultLatestVersion().rfind("0.1.", 0), 0u);
  EXPECT_TRUE(o.faults.empty());
  EXPECT_FALSE(o.rotateRefreshTokens);
  EXPECT_TRUE(parse({"--rotate-refresh-tokens"}).rotateRefreshTokens);
}

TEST(Options, ValuesComeAfterABlankOrAnEqualsSign) {
  // Mixes both ways of writing a value in one command line, including the fault options, whose
  // values contain colons.
  const Options o = parse({"--port", "8700", "--token-lifetime=5", "--latest-version", "0.2.0",
                           "--tls-cert", "c.pem", "--tls-key=k.pem", "--latency-ms", "20", "--fail",
                           "/v1/clusters:2:503:{\"a\":1}", "--drop=/oidc/token:1", "--seed",
                           "s.json", "--deploy-delay", "0"});
  EXPECT_EQ(o.port, 8700);
  EXPECT_EQ(o.tokenLifetime, 5);
  EXPECT_EQ(o.latestVersion, "0.2.0");
  EXPECT_EQ(o.tlsCert, "c.pem");
  EXPECT_EQ(o.tlsKey, "k.pem");
  EXPECT_EQ(o.latencyMs, 20);
  EXPECT_EQ(o.seedFile, "s.json");
  EXPECT_EQ(o.deployDelay, 0);
  // The rules are kept in the order of the command line, across --fail and --drop.
  ASSERT_EQ(o.faults.size(), 2u);
  EXPECT_EQ(o.faults[0].path, "/v1/clusters");
  EXPECT_EQ(o.faults[0].count, 2);
  EXPECT_EQ(o.faults[0].status, 503);
  EXPECT_EQ(o.faults[0].body, "{\"a\":1}") << "the body keeps its colons";
  EXPECT_TRUE(o.faults[1].drop);
  EXPECT_EQ(o.faults[1].path, "/oidc/token");
}

TEST(Options, MistakesAreReportedWithTheOption) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--port"}, "option --port needs a value"},
      {{"--port", "70000"}, "--port must be a whole number from 0 to 65535, not '70000'"},
      {{"--token-lifetime", "0"}, "--token-lifetime must be a whole number from 1"},
      {{"--tls-cert", "c.pem"}, "--tls-cert and --tls-key go together"},
      {{"--fail", "/x:1"}, "--fail: expected PATH:COUNT:STATUS[:BODY]: STATUS is missing"},
      {{"--fail", "x:1:500"}, "--fail: expected PATH:COUNT:STATUS[:BODY]: PATH must start with /"},
      {{"--fail", "/x:0:500"}, "--fail: expected PATH:COUNT:STATUS[:BODY]: COUNT must be"},
      {{"--fail", "/x:1:99"}, "--fail: expected PATH:COUNT:STATUS[:BODY]: STATUS must be"},
      {{"--drop", "/x"}, "--drop: expected PATH:COUNT: PATH must start with /"},
      {{"--drop", "/x:two"}, "--drop: expected PATH:COUNT: COUNT must be"},
  };
  for (const Case& c : cases) {
    auto r = ParseOptions(c.args);
    // Fatal, because std::get below would throw if the arguments had been accepted.
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.args[0];
    // The message only has to start with the given text, so the table can leave out its end.
    EXPECT_EQ(std::get<std::string>(r).rfind(c.error, 0), 0u) << std::get<std::string>(r);
  }
}

TEST(Options, HelpNamesEveryOptionAndTheDefaultUser) {
  EXPECT_TRUE(parse({"--help"}).help);
  const std::string help = HelpText();
  for (const char* text :
       {"--port", "--tls-cert", "--tls-key", "--token-lifetime", "--latest-version", "--seed",
        "--print-seed", "--latency-ms", "--fail", "--drop", "--deploy-delay",
        "--rotate-refresh-tokens", "/sim/stats", "user@example.com", "demo-api-key", "acc-0001",
        "demo-passcode", "nbcli"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
}

TEST(FaultPlan, RulesAreSpentInOrderAndAStarMatchesTheRest) {
  FaultRule first{"/v1/clusters", 2, false, 500, std::nullopt};
  FaultRule then{"/v1/clusters", 1, true, 0, std::nullopt};
  FaultRule any{"/nb/*", 1, false, 404, std::string("gone")};
  FaultPlan plan({first, then, any});
  // Without a star a rule matches the exact path only, so this request finds no rule and uses none
  // up.
  EXPECT_FALSE(plan.Take("/v1/clusters/c1"));
  // The rules for this path apply in turn: the first gives 500 twice, the second drops the third
  // request, and the fourth finds nothing left.
  EXPECT_EQ(plan.Take("/v1/clusters")->status, 500);
  EXPECT_EQ(plan.Take("/v1/clusters")->status, 500);
  EXPECT_TRUE(plan.Take("/v1/clusters")->drop);
  EXPECT_FALSE(plan.Take("/v1/clusters"));
  EXPECT_EQ(plan.Take("/nb/list/kelvane")->body, "gone");
  EXPECT_FALSE(plan.Take("/nb/list/kelvane"));
}

}  // namespace
}  // namespace kelvane::sim
