#include "nimbara-cli-sdk/common/json_cursor/json_cursor.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace nbsdk::json_cursor {
namespace {

// A text read into a string that holds one of the same length is copied
// only where they differ: whichever byte differs, at any length, the string
// ends as the text.
TEST(JSONCursor, ATextReadOverAnotherOfTheSameLengthReplacesIt) {
  for (std::size_t size = 1; size <= 40; ++size) {
    const std::string text(size, 'a');
    const std::string json = "\"" + text + "\"";
    for (std::size_t at = 0; at < size; ++at) {
      std::string held = text;
      held[at] = 'b';
      JSONCursor in(json);
      ASSERT_TRUE(in.ReadText(held));
      EXPECT_EQ(held, text) << "size " << size << ", differing at " << at;
      EXPECT_EQ(in.Offset(), json.size());
    }
  }
}

}  // namespace
}  // namespace nbsdk::json_cursor
