#pragma once

// JSON text for replies. Values that came from a request may hold bytes that
// are not UTF-8; they are replaced rather than allowed to fail the reply.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kelvane::sim {

std::string DumpJSON(const nlohmann::ordered_json& value);

// Appends `text` as a quoted JSON string: the fast path for long listings,
// which are written straight into one buffer instead of a tree.
void AppendJSONString(std::string& out, std::string_view text);

}  // namespace kelvane::sim
