/*
 * Checks the context that NewPluginContext hands to a plugin: environment overrides, the account
 * id, the settings store and token refreshes. The host's settings are JSON files under a scratch
 * folder that NIMBARA_HOME points to, and a test writes them before it makes the context.
 * context() shares one configuration object between the fixture and the plugin context, so a
 * change made on either side shows on the other. Errors the configuration reports are collected in
 * the fixture's list.
 */
#include "nimbara-cli-sdk/plugin/plugin_context.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "nimbara-cli-sdk/nimbara/configuration/core_config/token_fixture.h"
#include "nimbara-cli-sdk/nimbara/configuration/scratch.h"

namespace nbsdk::plugin {
namespace {

using kltest::EnvGuard;
using kltest::ScratchDir;

class PluginContextTest : public ::testing::Test {
 protected:
  std::unique_ptr<PluginContext> context(std::unique_ptr<TokenRefresher> refresher = {}) {
    // Each call makes a new configuration, so the member refers to the one behind the latest
    // context. The callback appends through this, so the configuration must not be used once the
    // fixture is gone.
    config = core_config::NewCoreConfig([this](const Error& e) { errors.push_back(e.Message()); });
    return NewPluginContext("kelvane", config, std::move(refresher));
  }

  ScratchDir dir;
  // Declared after dir because it needs its path. The variables given as nullopt are unset, so the
  // environment of whoever runs the tests cannot change a result.
  EnvGuard env{{"NIMBARA_HOME", dir.path()},
               {"NIMBARA_TRACE", std::nullopt},
               {"NIMBARA_COLOR", std::nullopt},
               {"NIMBARA_PLUGIN_NAMESPACE", std::nullopt}};
  std::shared_ptr<core_config::ReadWriter> config;
  std::vector<std::string> errors;
};

TEST_F(PluginContextTest, EnvironmentOverridesTheHostsTraceAndColour) {
  kltest::WriteFile(dir / ".nimbara/.cf/config.json",
                    R"({"ConfigVersion": 3, "Trace": "/tmp/trace.log", "ColorEnabled": "true"})");
  // An unset and an empty variable both fall back to the host's file. The namespace has no entry
  // in that file, so its fallback is the empty string.
  struct Case {
    std::optional<std::string> trace, color, ns;
    std::string want_trace, want_color, want_ns;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "/tmp/trace.log", "true", ""},
      {"", "", "", "/tmp/trace.log", "true", ""},
      {"false", "false", "kl", "false", "false", "kl"},
  };
  // Made before the loop sets any variable, so the rows pass only if the context reads the
  // environment on each call and not once at construction.
  auto ctx = context();
  for (const auto& c : cases) {
    EnvGuard vars({{"NIMBARA_TRACE", c.trace},
                   {"NIMBARA_COLOR", c.color},
                   {"NIMBARA_PLUGIN_NAMESPACE", c.ns}});
    EXPECT_EQ(ctx->Trace(), c.want_trace);
    EXPECT_EQ(ctx->ColorEnabled(), c.want_color);
    EXPECT_EQ(ctx->CommandNamespace(), c.want_ns);
  }
}

TEST_F(PluginContextTest, AccountIDComesFromTheIAMTokenWhenThereIsOne) {
  // Only an empty token falls back to the stored account GUID. A token that is there but cannot be
  // read, or lacks the claim, gives an empty id even though "stored" is on disk.
  struct Case {
    const char* name;
    std::string iam_token;
    std::string want;
  } cases[] = {
      {"token with account", kltest::Token({{"account", {{"bss", "from-token"}}}}), "from-token"},
      {"token that is not three parts", "bearer abc", ""},
      {"token without the claim", kltest::Token({{"sub", "x"}}), ""},
      {"no token", "", "stored"},
  };
  for (const auto& c : cases) {
    kltest::WriteFile(
        dir / ".nimbara/config.json",
        nlohmann::json{{"IAMToken", c.iam_token}, {"Account", {{"GUID", "stored"}, {"Name", "n"}}}}
            .dump());
    // A new context for each case makes sure that the file just written is the one read.
    EXPECT_EQ(context()->AccountID(), c.want) << c.name;
  }
}

TEST_F(PluginContextTest, PluginDirectoryAndItsSettingsStore) {
  auto ctx = context();
  EXPECT_EQ(ctx->PluginDirectory(), dir / ".nimbara/plugins/kelvane");
  EXPECT_FALSE(std::filesystem::exists(dir / ".nimbara")) << "nothing is made up front";

  PluginConfig& first = ctx->PluginConfig();
  ASSERT_FALSE(first.Set("api-endpoint", "https://kl.example"));
  // The same address twice means the context keeps one store. A caller may hold the reference, and
  // a key set through it is seen by later callers.
  EXPECT_EQ(&ctx->PluginConfig(), &first);
  EXPECT_EQ(ctx->PluginConfig().GetString("api-endpoint").value, "https://kl.example");
  EXPECT_TRUE(std::filesystem::exists(dir / ".nimbara/plugins/kelvane/config.json"));
}

TEST_F(PluginContextTest, ValuesAreReadThroughToTheConfiguration) {
  kltest::WriteFile(dir / ".nimbara/.cf/config.json", R"({"ConfigVersion": 3,
    "OrganizationFields": {"GUID": "o", "Name": "org", "QuotaDefinition": {"total_routes": 4}},
    "SpaceFields": {"GUID": "s", "Name": "dev", "AllowSSH": true}})");
  auto ctx = context();
  Organization org = ctx->CurrentOrg();
  EXPECT_EQ(org.GUID, "o");
  // The JSON key total_routes fills the field RoutesLimit, so this also checks that mapping.
  EXPECT_EQ(org.QuotaDefinition.RoutesLimit, 4);
  EXPECT_TRUE(ctx->CurrentSpace().AllowSSH);
  config->SetUAAToken("bearer later");
  EXPECT_EQ(ctx->UAAToken(), "bearer later") << "the context keeps no copy";
}

// Without a refresher of its own the context asks the token services; with no
// endpoints configured each request fails before it is sent and nothing stored
// changes.
TEST_F(PluginContextTest, DefaultRefreshGoesToTheTokenServices) {
  kltest::WriteFile(dir / ".nimbara/.cf/config.json",
                    R"({"ConfigVersion": 3, "AccessToken": "bearer u", "RefreshToken": "ur"})");
  kltest::WriteFile(dir / ".nimbara/config.json", R"({"IAMToken": "bearer i"})");
  auto ctx = context();
  // Both refreshes run while this array is initialised, before any check. The path expected in
  // each message shows which service was asked.
  struct Case {
    Result<std::string> result;
    const char* path;
  } cases[] = {{ctx->RefreshUAAToken(), "/oauth/token"}, {ctx->RefreshIAMToken(), "/oidc/token"}};
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.Ok()) << c.path;
    EXPECT_NE(c.result.Err().Message().find(c.path), std::string::npos) << c.result.Err().Message();
  }
  EXPECT_EQ(ctx->UAAToken(), "bearer u");
  EXPECT_EQ(ctx->UAARefreshToken(), "ur");
  EXPECT_EQ(ctx->IAMToken(), "bearer i");
}

// The refresher stores what the token service answered, as the token service
// client does; the context then hands out the new values.
TEST_F(PluginContextTest, RefreshGoesThroughTheRefresher) {
  class iamReply : public TokenRefresher {
   public:
    // Fails on purpose: a context that sent an IAM refresh here would be caught by the check on
    // the result.
    Result<std::string> RefreshUAAToken(core_config::ReadWriter&) override {
      return Error("not asked");
    }
    Result<std::string> RefreshIAMToken(core_config::ReadWriter& config) override {
      // One IAM reply renews both the IAM and the UAA pair. The getters see the new values only if
      // the context passed its own configuration in, not a copy.
      config.SetIAMToken("bearer iam2");
      config.SetIAMRefreshToken("iam-r2");
      config.SetUAAToken("bearer uaa2");
      config.SetUAARefreshToken("uaa-r2");
      return config.IAMToken();
    }
  };
  auto ctx = context(std::make_unique<iamReply>());
  auto r = ctx->RefreshIAMToken();
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(*r, "bearer iam2");
  EXPECT_EQ(ctx->IAMToken(), "bearer iam2");
  EXPECT_EQ(ctx->IAMRefreshToken(), "iam-r2");
  EXPECT_EQ(ctx->UAAToken(), "bearer uaa2");
  EXPECT_EQ(ctx->UAARefreshToken(), "uaa-r2");
  // Storing the four tokens must not have made the configuration report an error.
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace nbsdk::plugin
