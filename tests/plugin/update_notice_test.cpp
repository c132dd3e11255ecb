#include "plugin/update_notice.h"

#include <gtest/gtest.h>

#include <atomic>

#include "nimbara-cli-sdk/common/rest/test_server.h"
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

// The time of the last lookup is stored as a text and read back on the next
// run: past 2038 (and past 2106, where unsigned 32-bit seconds end) the
// cache is still fresh for its day and stale after it.
TEST(UpdateNotice, CacheTimesPast2038KeepTheirDay) {
  std::atomic<int> asked{0};
  nbsdk::rest::testing::LoopbackServer repo;
  repo.Http().Get("/nb/list/kelvane", [&](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_content(R"([{"version":"1.2.3","updated":"2026-01-01T00:00:00Z"}])",
                    "application/json");
  });
  repo.Start();
  testsupport::ScopedEnv env({{"KELVANE_PLUGIN_REPO", repo.URL()}});
  for (const char* start : {"2040-06-01T12:00:00Z", "2100-01-01T00:00:00Z", "2106-02-07T06:28:16Z",
                            "2200-12-31T23:00:00Z"}) {
    asked = 0;
    testsupport::TempDir dir;
    testsupport::FakeContext context{dir.path()};
    const auto first = nbsdk::timefmt::ParseRFC3339(start);
    ASSERT_TRUE(first.has_value()) << start;
    const auto at = [&](std::chrono::seconds later) {
      return kelvane::plugin::getLatestPluginVersion(context, [&] { return *first + later; })
          .String();
    };
    EXPECT_EQ(at(std::chrono::seconds(0)), "1.2.3") << start;
    EXPECT_EQ(asked, 1) << start;
    EXPECT_EQ(at(std::chrono::hours(23)), "1.2.3") << start;
    EXPECT_EQ(asked, 1) << start << ": a check of the same day asks again";
    EXPECT_EQ(at(std::chrono::hours(25)), "1.2.3") << start;
    EXPECT_EQ(asked, 2) << start << ": a check a day old is not asked again";
  }
}

}  // namespace
