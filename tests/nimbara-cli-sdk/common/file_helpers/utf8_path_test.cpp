#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"

namespace nbsdk::file_helpers {
namespace {

namespace fs = std::filesystem;

// A user named Zoë or 田中 has such a home directory; every file operation
// must reach it from the program's UTF-8 text.
const std::string kName = "Zo\xC3\xAB \xE7\x94\xB0\xE4\xB8\xAD";

TEST(UTF8Paths, RoundTripAndReachTheFile) {
  EXPECT_EQ(UTF8FromPath(PathFromUTF8(kName)), kName);

  const fs::path base = fs::temp_directory_path() /
                        ("kelvane-utf8-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(base);
  const std::string dir = UTF8FromPath(base) + "/" + kName;
  ASSERT_EQ(MkdirAll(dir, 0700), std::nullopt);
  // Made by the standard library through the wide form of the name, so a
  // mangled conversion on our side would miss it.
  EXPECT_TRUE(fs::is_directory(base / fs::path(u8"Zo\u00eb \u7530\u4e2d")));
  const std::string file = dir + "/config.json";
  ASSERT_EQ(WriteFileAtomic(file, "{}", 0600), std::nullopt);
  EXPECT_TRUE(FileExists(file));
  auto text = ReadFile(file);
  ASSERT_TRUE(text.Ok()) << text.Err().Message();
  EXPECT_EQ(*text, "{}");
  std::string content;
  {
    // Closed before the removal: Windows keeps an open file from being deleted.
    std::ifstream direct(base / fs::path(u8"Zo\u00eb \u7530\u4e2d") / "config.json");
    direct >> content;
  }
  EXPECT_EQ(content, "{}");
  fs::remove_all(base);
}

}  // namespace
}  // namespace nbsdk::file_helpers
