#include "nimbara-cli-sdk/common/json_depth/json_depth.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "nimbara-cli-sdk/common/rest/client.h"
#include "nimbara-cli-sdk/common/rest/test_server.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/cf_config_data.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/nb_config_data.h"

namespace nbsdk::json_depth {
namespace {

// `levels` arrays, one inside the other, around `inner`.
std::string arrays(int levels, const std::string& inner = "") {
  return std::string(static_cast<size_t>(levels), '[') + inner +
         std::string(static_cast<size_t>(levels), ']');
}

// An object whose member "x" holds arrays nested `levels` deep: the deepest
// value is at depth levels + 1.
std::string objectWith(int levels) {
  return R"({"Region":"eu","x":)" + arrays(levels, "1") + "}";
}

std::string tooDeepAt(int line, int column) {
  return "[json.exception.parse_error.101] parse error at line " + std::to_string(line) +
         ", column " + std::to_string(column) +
         ": syntax error while parsing value - nesting deeper than 64 levels";
}

TEST(JSONDepth, RefusesTheBracketPastTheLimitAsASyntaxErrorThere) {
  struct Case {
    std::string text;
    std::string error;  // empty: whatever the library's parser gives
  } cases[] = {
      {arrays(kMaxDepth, "1"), ""},
      {arrays(kMaxDepth + 1, "1"), tooDeepAt(1, kMaxDepth + 1)},
      {std::string(1 << 20, '['), tooDeepAt(1, kMaxDepth + 1)},
      // Only arrays and objects count; brackets in texts and closed levels
      // do not, and the position counts lines as the library does.
      {R"({"a\"[{":"[[[[", "b":[[]],)" "\n  " R"("c":)" + arrays(kMaxDepth - 1) + "}", ""},
      {R"({"a\"[{":"[[[[", "b":[[]],)" "\n  " R"("c":)" + arrays(kMaxDepth) + "}",
       tooDeepAt(2, 6 + kMaxDepth)},
      // An error before the limit is the library's own.
      {std::string(kMaxDepth + 1, '{'), ""},
      {arrays(kMaxDepth - 1, "x"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 100));
    std::string want = c.error;
    nlohmann::ordered_json library;
    if (want.empty()) {
      try {
        library = nlohmann::ordered_json::parse(c.text);
      } catch (const nlohmann::json::parse_error& e) {
        want = e.what();
      }
    }
    try {
      const nlohmann::ordered_json doc = Parse<nlohmann::ordered_json>(c.text);
      EXPECT_EQ(want, "");
      EXPECT_EQ(doc, library);
    } catch (const nlohmann::json::parse_error& e) {
      EXPECT_EQ(e.what(), want);
    }
    EXPECT_EQ(Parse<nlohmann::json>(c.text, /*allow_exceptions=*/false).is_discarded(),
              !want.empty());
  }
}

TEST(JSONDepth, OnlyTheFirstValueIsReadWhenNotStrict) {
  EXPECT_EQ(Parse<nlohmann::json>("[1] " + std::string(1000, '['), true, false),
            nlohmann::json::array({1}));
  EXPECT_TRUE(Parse<nlohmann::json>("[1] [", false, true).is_discarded());
}

// Each decoder of outside input in the SDK, given a document nested just
// inside the limit and one just past it: the first decodes, the second gets
// the error that decoder gives any malformed document.
TEST(JSONDepth, EveryDecoderRefusesWhatIsTooDeep) {
  rest::testing::LoopbackServer server;
  std::string reply;
  server.Http().Get(R"(/status/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_content(reply, "application/json");
  });
  server.Start();
  using Decoder = std::function<std::string(const std::string&)>;  // "" when it decodes
  const auto message = [](const MaybeError& err) { return err ? err->Message() : ""; };
  const auto call = [&](int status, const std::string& body) {
    reply = body;
    nlohmann::json success;
    nlohmann::json problem;
    rest::Request r("GET", server.URL() + "/status/" + std::to_string(status));
    rest::DoResult res = rest::Client{}.Do(r, rest::Target::JSON(success),
                                           rest::Target::JSON(problem));
    return message(res.err);
  };
  struct Case {
    const char* name;
    Decoder decode;
    std::string refused;  // what the too-deep document gets
  } cases[] = {
      {"host config file",
       [&](const std::string& text) {
         core_config::NBConfigData data;
         return message(data.DecodeJSON(text));
       },
       tooDeepAt(1, 19 + kMaxDepth)},
      {"Cloud Foundry config file",
       [&](const std::string& text) {
         core_config::CFConfigData data;
         return message(data.DecodeJSON(text));
       },
       tooDeepAt(1, 19 + kMaxDepth)},
      // The reply decoder drops the library's prefix from its texts.
      {"service reply", [&](const std::string& text) { return call(200, text); },
       tooDeepAt(1, 19 + kMaxDepth).substr(tooDeepAt(1, 1).find("] ") + 2)},
      // A body that is not JSON for the error value is shown as it came.
      {"service error reply", [&](const std::string& text) { return call(404, text); },
       "Error response from server. Status code: 404; message: " + objectWith(kMaxDepth)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.decode(objectWith(kMaxDepth - 1)), "");
    EXPECT_EQ(c.decode(objectWith(kMaxDepth)), c.refused);
  }
}

}  // namespace
}  // namespace nbsdk::json_depth
