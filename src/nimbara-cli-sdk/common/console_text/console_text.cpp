#include "nimbara-cli-sdk/common/console_text/console_text.h"

namespace nbsdk::console_text {

size_t CompleteUTF8Prefix(std::string_view text) {
  // Only the last three bytes can belong to an unfinished sequence.
  const size_t n = text.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t length = 1;
    if ((c & 0xE0) == 0xC0) {
      length = 2;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
    }
    return length > back ? n - back : n;
  }
  return n;
}

}  // namespace nbsdk::console_text
