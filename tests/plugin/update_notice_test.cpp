#include "plugin/update_notice.h"

#include <gtest/gtest.h>

#include "nimbara-cli-sdk/common/timefmt/timefmt.h"
#include "plugin/resources/configuration/configuration.h"
#include "support/fake_context.h"
#include "support/os.h"
#include "support/process.h"

namespace {

namespace cfg = kelvane::resources::configuration;

// A cached check from centuries before "now" is stale, not fresh: the age is
// reckoned without passing through the clock's nanoseconds, where the
// difference would wrap around to a negative age.
TEST(UpdateNotice, CacheCheckedCenturiesAgoIsStale) {
  // No repository answers, so a stale cache gives 0.0.0.
  testsupport::ScopedEnv env({{"KELVANE_PLUGIN_REPO", "http://127.0.0.1:1"}});
  testsupport::TempDir dir;
  testsupport::FakeContext context{dir.path()};
  auto& settings = context.PluginConfig();
  ASSERT_FALSE(settings.Set(cfg::LatestVersionValueFlag, "9.9.9"));
  ASSERT_FALSE(settings.Set(cfg::LatestVersionCheckedFlag, "1678-01-01T00:00:00Z"));
  const auto late = nbsdk::timefmt::ParseRFC3339("2262-04-01T00:00:00Z");
  ASSERT_TRUE(late.has_value());

  const auto latest = kelvane::plugin::getLatestPluginVersion(context, [&] { return *late; });
  EXPECT_EQ(latest.String(), "0.0.0");
}

}  // namespace
