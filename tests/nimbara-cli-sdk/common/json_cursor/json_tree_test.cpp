#include "nimbara-cli-sdk/common/json_cursor/json_tree.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nbsdk::json_cursor {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The parser's document, written with each number's kind so that a signed
// and an unsigned 5 differ.
template <class Json>
std::string shape(const Json& doc) {
  switch (doc.type()) {
    case nlohmann::json::value_t::number_integer:
      return "i" + doc.dump();
    case nlohmann::json::value_t::number_unsigned:
      return "u" + doc.dump();
    case nlohmann::json::value_t::object: {
      std::string out = "{";
      for (auto it = doc.begin(); it != doc.end(); ++it)
        out += json(it.key()).dump() + ":" + shape(it.value()) + ",";
      return out + "}";
    }
    case nlohmann::json::value_t::array: {
      std::string out = "[";
      for (const auto& item : doc) out += shape(item) + ",";
      return out + "]";
    }
    default:
      return doc.dump();
  }
}

TEST(QuickTree, BuildsWhatTheParserBuilds) {
  const std::vector<std::string> texts = {
      R"({"ConfigVersion": 3, "Target": "https://api.example", "SSLDisabled": false})",
      R"({"b": 1, "a": 2, "B": 3})",                      // key order: kept or sorted
      R"({"a": 1, "b": 2, "a": {"x": [1]}})",             // a repeated key
      R"({"a": {"x": 1}, "a": {"y": 2}})",                // a repeated key holding objects
      R"([0, -0, -1, 7, 9223372036854775807, -9223372036854775808])",
      R"({"s": "tab\t quote\" \u00e9 \ud83d\ude00 \u0000 end"})",
      R"( [ null , true , false , "" , [ ] , { } ] )",
      "\n{\n  \"Nested\": [[[[\"deep\"]]]]\n}\n",
  };
  for (const std::string& text : texts) {
    auto quick = QuickTree<json>(text, 64);
    ASSERT_TRUE(quick.has_value()) << text;
    EXPECT_EQ(shape(*quick), shape(json::parse(text))) << text;
    auto ordered = QuickTree<ordered_json>(text, 64);
    ASSERT_TRUE(ordered.has_value()) << text;
    EXPECT_EQ(shape(*ordered), shape(ordered_json::parse(text))) << text;
  }
}

TEST(QuickTree, LeavesEverythingElseToTheParser) {
  const std::vector<std::string> texts = {
      "",
      "   ",
      R"({"a": 1.5})",                  // a fraction
      R"({"a": 1e3})",                  // an exponent
      R"([18446744073709551615])",      // past the signed range: the parser's to type
      R"([-9223372036854775809])",      // past 64 bits
      "\xEF\xBB\xBF{}",                 // a byte order mark
      R"({"a": 1,})",                   // syntax errors
      R"({"a" 1})",
      R"([01])",
      R"(["\ud800"])",                  // a lone surrogate
      "[\"\xC0\xAF\"]",                 // an overlong form
      R"({} {})",                       // trailing bytes
      "[[[[[[[[[[1]]]]]]]]]]",          // deeper than the limit given below
  };
  for (const std::string& text : texts) EXPECT_FALSE(QuickTree<json>(text, 8).has_value()) << text;
}

}  // namespace
}  // namespace nbsdk::json_cursor
