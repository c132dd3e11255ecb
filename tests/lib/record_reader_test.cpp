#include "lib/record_reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "lib/json_fields.h"
#include "lib/records.h"

namespace kelvane::lib {
namespace {

// What the full decoder makes of a text that it accepts; like the client,
// it reads one value and leaves what follows.
template <class T>
std::vector<T> fullDecode(const std::string& text) {
  std::istringstream in(text);
  nlohmann::json value;
  in >> value;
  std::vector<T> out;
  ReadList(value, out, "list");
  return out;
}

TEST(RecordReader, ReadsWhatTheFullDecoderReadsTheSameWay) {
  const std::vector<std::string> replies = {
      "[]",
      " \r\n\t[ ] ",
      "null",
      R"([{"id":"w1","state":"normal","status":"Ready","privateIP":"10.0.0.1"}])",
      // Keys in any order, unknown keys with values of every shape.
      R"([{"kubeVersion":"1.30","x":{"a":[1,2.5e-3,{"b":null}],"c":true},"id":"w2",
          "y":[],"z":{},"n":-0.5E+2,"s":"\"}"}, null, {}])",
      // Escapes, a surrogate pair, non-ASCII text as bytes, DEL, a NUL.
      R"([{"id":"a\"b\\c\/d\b\f\n\r\t\u00e9\u20ac\ud83d\ude00","state":"日本語 😀","status":"x)"
      "\x7f"
      R"(\u0000y"}])",
      // Nulls leave zero values; of repeated keys the last wins.
      R"([{"id":null,"state":"a","state":"b","status":"c","status":null}])",
      // What follows the list is not looked at.
      R"([{"id":"w3"}] trailing {)",
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    std::vector<Worker> quick;
    ASSERT_TRUE(ReadRecordList(reply, quick));
    EXPECT_EQ(quick, fullDecode<Worker>(reply));
  }
}

TEST(RecordReader, ReadsIntegersBooleansAndTextListsOfOtherRecords) {
  const std::string reply =
      R"([{"id":"c1","workerCount":9223372036854775807,"isPaid":true},
          {"id":"c2","workerCount":-9223372036854775808,"isPaid":false},
          {"workerCount":0,"isPaid":null,"workerCount":null}])";
  std::vector<Cluster> quick;
  ASSERT_TRUE(ReadRecordList(reply, quick));
  ASSERT_EQ(quick.size(), 3u);
  EXPECT_EQ(quick[0].WorkerCount, INT64_MAX);
  EXPECT_EQ(quick[1].WorkerCount, INT64_MIN);
  EXPECT_EQ(quick, fullDecode<Cluster>(reply));

  std::vector<MachineType> types;
  ASSERT_TRUE(ReadRecordList(R"([{"name":"u1c.2x4","cores":"2"}])", types));
  EXPECT_EQ(types, fullDecode<MachineType>(R"([{"name":"u1c.2x4","cores":"2"}])"));
}

// Everything the quick reader declines goes to the full decoder, which
// gives the error or the unusual result it always gave.
TEST(RecordReader, DeclinesAnythingOffTheUsualShape) {
  const std::vector<std::string> replies = {
      "",
      "\xEF\xBB\xBF[]",                        // byte order mark
      "{}",                                    // not a list
      "[1]",                                   // an element that is not a record
      R"([{"id":1}])",                         // a known field of the wrong type
      R"([{"workerCount":1.0}])",              // a fraction for an integer
      R"([{"workerCount":1e2}])",              // an exponent for an integer
      R"([{"workerCount":9223372036854775808}])",
      R"([{"workerCount":-9223372036854775809}])",
      R"([{"x":01}])",                         // a leading zero
      R"([{"x":1.}])",
      R"([{"x":-}])",
      R"([{"id":"\ud800"}])",                  // lone surrogates
      R"([{"id":"\udc00"}])",
      R"([{"id":"\ud800\u0041"}])",
      R"([{"id":"\x"}])",                      // an unknown escape
      R"([{"id":"\u12G4"}])",
      "[{\"id\":\"a\tb\"}]",                   // a raw control character
      "[{\"id\":\"\xC0\x80\"}]",               // overlong
      "[{\"id\":\"\xED\xA0\x80\"}]",           // an encoded surrogate
      "[{\"id\":\"\xF4\x90\x80\x80\"}]",       // past U+10FFFF
      "[{\"id\":\"\xE6\x97\"}]",               // cut short
      R"([{"id":"w1"})",                       // unterminated
      R"([{"id":"w1",}])",                     // a trailing comma
      R"([{"id" "w1"}])",
      R"([{"x":nul}])",
      R"([{"x":[1,]}])",
      std::string(200, '[') + std::string(200, ']'),
      R"([{"x":)" + std::string(200, '[') + std::string(200, ']') + "}]",
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    std::vector<Cluster> out;
    EXPECT_FALSE(ReadRecordList(reply, out));
  }
}

}  // namespace
}  // namespace kelvane::lib
