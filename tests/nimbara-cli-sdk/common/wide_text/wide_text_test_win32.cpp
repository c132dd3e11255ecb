#include <windows.h>

#include <gtest/gtest.h>

#include "nimbara-cli-sdk/common/wide_text/wide_text.h"

namespace nbsdk::wide_text {
namespace {

TEST(SystemMessageTest, IsTheSystemsTextWithoutItsLineEndOrPeriod) {
  const std::string text = SystemMessage(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text, "error 2");
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_NE(text.back(), '.');
}

TEST(SystemMessageTest, ACodeTheSystemHasNoTextForIsNamedByNumber) {
  EXPECT_EQ(SystemMessage(0x2000FFFF), "error 536936447");
}

}  // namespace
}  // namespace nbsdk::wide_text
