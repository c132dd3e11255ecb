// The plug-in's decoders of outside input, given documents nested just inside
// the JSON depth limit and just past it: the first decode, the second get
// the answer each gives a malformed document.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nimbara-cli-sdk/common/json_depth/json_depth.h"
#include "plugin/resources/pellor/list_decoder.h"
#include "plugin/startup.h"
#include "plugin/update_notice.h"

namespace kelvane::plugin {
namespace {

using nbsdk::json_depth::kMaxDepth;

std::string arrays(int levels) {
  const auto n = static_cast<size_t>(levels);
  return std::string(n, '[') + std::string(n, ']');
}

std::string listError(const nbsdk::MaybeError& err) {
  return err ? err->Message() : "";
}

std::string decodeWhole(const std::string& body) {
  std::vector<lib::Cluster> records;
  resources::pellor::ListDecoder<lib::Cluster> decoder(records, "[]Cluster");
  nbsdk::MaybeError err = decoder.Write(body);
  if (!err) err = decoder.Finish();
  return listError(err);
}

std::string decodeStreamed(const std::string& body) {
  resources::pellor::RecordStream<lib::Cluster> decoder([](const lib::Cluster&) {}, "[]Cluster");
  nbsdk::MaybeError err;
  for (size_t at = 0; at < body.size() && !err; at += 50) err = decoder.Write(body.substr(at, 50));
  if (!err) err = decoder.Finish();
  return listError(err);
}

TEST(DeepNesting, EveryDecoderRefusesWhatIsTooDeep) {
  // A list whose first record holds `levels` arrays under an unknown key:
  // its deepest value is at depth levels + 2.
  const auto list = [](int levels) {
    return R"([{"id":"c1","x":)" + arrays(levels) + R"(}, {"id":"c2"}])";
  };
  // The same with a record the quick reader declines, for the full decoder.
  const auto declined = [](int levels) {
    return R"([{"id":"c1","x":)" + arrays(levels) + R"(}, {"workerCount":3.0}])";
  };
  // Where the bracket past the limit is, in both.
  const std::string listRefused =
      "parse error at line 1, column " + std::to_string(16 + kMaxDepth - 1) +
      ": syntax error while parsing value - nesting deeper than 64 levels";
  struct Case {
    const char* name;
    std::function<std::string(int)> text;  // for `levels` arrays inside
    int inside;                            // the most levels that decode
    std::function<std::string(const std::string&)> decode;
    std::string decoded;  // what decoding gives inside the limit
    std::string refused;  // and past it
  } cases[] = {
      {"list reply", list, kMaxDepth - 2, decodeWhole, "", listRefused},
      {"list reply, full decoder", declined, kMaxDepth - 2, decodeWhole, "", listRefused},
      {"list reply as it arrives", list, kMaxDepth - 2, decodeStreamed, "", listRefused},
      {"list reply as it arrives, full decoder", declined, kMaxDepth - 2, decodeStreamed, "",
       listRefused},
      // A listing that does not decode is no listing.
      {"update listing",
       [](int levels) {
         return R"([{"version":"1.2.3","updated":"2020-01-02T03:04:05Z","x":)" + arrays(levels) +
                "}]";
       },
       kMaxDepth - 2,
       [](const std::string& text) {
         auto releases = ParseListing(text);
         return releases ? (*releases)[0].Version : "no listing";
       },
       "1.2.3", "no listing"},
      // A host file that does not decode names no locale.
      {"host locale", [](int levels) { return R"({"Locale":"de_DE","x":)" + arrays(levels) + "}"; },
       kMaxDepth - 1, [](const std::string& text) { return HostLocaleIn(text); }, "de_DE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.decode(c.text(c.inside)), c.decoded);
    EXPECT_EQ(c.decode(c.text(c.inside + 1)), c.refused);
  }
}

}  // namespace
}  // namespace kelvane::plugin
