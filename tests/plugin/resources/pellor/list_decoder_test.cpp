#include "plugin/resources/pellor/list_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane::resources::pellor {
namespace {

struct Outcome {
  std::vector<lib::Cluster> records;
  std::optional<std::string> error;
};

// The reply decoded whole, as a list of any record type is.
Outcome decodeWhole(std::string_view body) {
  Outcome o;
  ListDecoder<lib::Cluster> decoder(o.records, "[]Cluster");
  nbsdk::MaybeError err = decoder.Write(body);
  if (!err) err = decoder.Finish();
  if (err) o.error = err->Message();
  return o;
}

// The reply arriving in pieces of `piece` bytes and decoded as it comes.
Outcome decodeStreamed(std::string_view body, size_t piece) {
  Outcome o;
  RecordStream<lib::Cluster> decoder([&](const lib::Cluster& c) { o.records.push_back(c); },
                                     "[]Cluster");
  nbsdk::MaybeError err;
  for (size_t at = 0; at < body.size() && !err; at += piece)
    err = decoder.Write(body.substr(at, piece));
  if (!err) err = decoder.Finish();
  if (err) o.error = err->Message();
  return o;
}

// Whatever a reply holds and wherever it is cut, decoding it as it arrives
// gives the records and the error text that decoding it whole gives: the
// same line and column for a syntax error found after records were already
// handed over, the same type error for a later element.
TEST(RecordStream, GivesWhatTheWholeReplyGivesWhereverItIsCut) {
  const std::string two = R"({"id":"c1","name":"one","workerCount":2,"isPaid":true},
 {"id":"c2","name":"t\u00e9st \ud83d\ude00 日本","x":{"deep":[1,2.5e3,{"y":null}]}})";
  // Long enough that pieces hold many records, and a record cut short by the
  // end of one is completed from the next, which is then read in place.
  std::string many = two;
  for (int i = 0; i < 150; ++i)
    many += (i % 7 == 0 ? ",\n  " : ", ") + std::string(R"({"id":"c)") + std::to_string(i) +
            R"(","name":"cluster )" + std::string(static_cast<size_t>(i % 40), 'x') +
            R"(","workerCount":)" + std::to_string(i) + "}";
  const std::vector<std::string> replies = {
      // Accepted.
      "[]",
      " \r\n [ ] trailing",
      "null",
      "[" + two + "]",
      "[" + two + ", null, {}]\n[not looked at",
      "\xEF\xBB\xBF[" + two + "]",                         // a byte order mark
      "[" + two + R"(, {"id":"c3","workerCount":3.0}])",   // quick reader declines, then?
      "[" + two + ",\n" + std::string(300, ' ') + R"({"id":"far"}])",
      "[" + many + "]",
      "[" + many + ", {\"id\":\"" + std::string(9000, 'y') + "\"}]",
      // Refused, after records were decoded.
      "",
      " \n\t ",
      "[" + two + ", 5]",
      "[" + two + R"(, {"workerCount":"3"}])",
      "[" + two + " x]",
      "[" + many + ",\n   {\"id\":\"c3\",}]",
      "[" + many + R"(, {"workerCount":"3"}])",
      "[" + many + ", " + std::string(5000, ' ') + "nul",
      "[" + two + ",\n\n   {\"id\":\"c3\",}]",
      "[" + two + ", {\"id\":\"c3\"} ,, ]",
      "[" + two + R"(, {"id":"\x"}])",
      "[" + two + ", {\"id\":\"bad \xff byte\"}]",
      "[" + two + ", " + std::string(300, '[') + std::string(300, ']') + "]",
      "[" + two + ", {\"id\"",
      "[" + two + ",",
      "[" + two,
      "[{\"id\":\"c1\"},{\"id\":\"c2\"},{\"id\":\"c3\"}, nul",
      "[{\"id\":\"c1\"},{\"id\":\"c2\"},\n{},null, {  }, nul",  // no text since c2
      "[{\"id\":\"c1\"}, null, {}, null, {}, tru",                  // no text since c1
      "{\"id\":\"c\"}",
      "<html>",
  };
  for (const std::string& reply : replies) {
    const Outcome whole = decodeWhole(reply);
    for (size_t piece : {1, 2, 3, 7, 16, 64, 1000, 5000, 100000}) {
      SCOPED_TRACE(testing::Message() << "reply " << reply << ", pieces of " << piece);
      const Outcome streamed = decodeStreamed(reply, piece);
      EXPECT_EQ(streamed.error, whole.error);
      if (!whole.error) {
        EXPECT_EQ(streamed.records, whole.records);
      }
    }
  }
}

TEST(RecordStream, HandsEachRecordOverAsSoonAsItIsComplete) {
  std::vector<std::string> ids;
  RecordStream<lib::Worker> decoder([&](const lib::Worker& w) { ids.push_back(w.ID); },
                                    "[]Worker");
  ASSERT_FALSE(decoder.Write(R"([{"id":"w1","state":"normal"},{"id":"w)"));
  EXPECT_EQ(ids, std::vector<std::string>{"w1"});
  ASSERT_FALSE(decoder.Write(R"(2"},)"));
  EXPECT_EQ(ids, (std::vector<std::string>{"w1", "w2"}));
  // A record of its own keys does not keep the previous record's values.
  ASSERT_FALSE(decoder.Write(R"({"state":"deploying"}])"));
  ASSERT_FALSE(decoder.Finish());
  EXPECT_EQ(ids, (std::vector<std::string>{"w1", "w2", ""}));
}

TEST(RecordStream, RefusesAReplyLargerThanTheLimit) {
  size_t count = 0;
  RecordStream<lib::Worker> decoder([&](const lib::Worker&) { ++count; }, "[]Worker");
  const std::string record = R"({"id":"w"},)";
  std::string piece = "[";
  while (piece.size() < (1u << 20)) piece += record;
  nbsdk::MaybeError err;
  size_t written = 0;
  while (!err) {
    err = decoder.Write(piece);
    if (!err) written += piece.size();
    piece = record;
    while (piece.size() < (1u << 20)) piece += record;
  }
  EXPECT_EQ(err->Message(), "reply body larger than " + std::to_string(kMaxListBody) + " bytes");
  EXPECT_LE(written, kMaxListBody);
  EXPECT_GT(count, 0u);
}

}  // namespace
}  // namespace kelvane::resources::pellor
