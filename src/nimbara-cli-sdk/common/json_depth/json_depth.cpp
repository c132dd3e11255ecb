#include "nimbara-cli-sdk/common/json_depth/json_depth.h"

#include <algorithm>

namespace nbsdk::json_depth {

nlohmann::json::parse_error TooDeep(std::string_view text) {
  // The text up to the bracket is well-formed, so counting brackets outside
  // strings finds it.
  std::size_t at = text.size();
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) {
        at = i;
        break;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  // Where the library's reader stands once it has read the bracket.
  nlohmann::detail::position_t position;
  position.chars_read_total = at + 1;
  const std::size_t lineStart = text.substr(0, at).rfind('\n') + 1;  // npos + 1 is 0
  position.chars_read_current_line = at + 1 - lineStart;
  position.lines_read =
      static_cast<std::size_t>(std::count(text.begin(), text.begin() + lineStart, '\n'));
  return nlohmann::json::parse_error::create(
      101, position,
      "syntax error while parsing value - nesting deeper than " + std::to_string(kMaxDepth) +
          " levels",
      nullptr);
}

}  // namespace nbsdk::json_depth
