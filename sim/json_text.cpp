/*
 * Produces JSON text either by dumping a finished tree or by appending one escaped string to the
 * caller's buffer.
 */
#include "sim/json_text.h"

namespace kelvane::sim {

std::string DumpJSON(const nlohmann::ordered_json& value) {
  // The -1 keeps the text on one line; the error handler matters because dump throws on invalid
  // UTF-8 by default.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void AppendJSONString(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace kelvane::sim
