/*
 * Runs the REST client against servers on the loopback address and checks both directions: the
 * headers and body a request sends, and how a reply's status and body turn into a decoded value or
 * an error. The fixture's server records what it received and answers with the status and body
 * that the URL asks for. Replies that a proper HTTP server would not send come from a raw server
 * that is handed the bytes. A response and an error can be present together, so the tests check
 * them separately.
 */
#include "nimbara-cli-sdk/common/rest/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "nimbara-cli-sdk/common/rest/test_server.h"

namespace nbsdk::rest {
namespace {

using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::RawServer;

struct Thing {
  std::string name;
  int count = 0;
};
// The JSON library finds this by argument lookup when it decodes into a Thing. Absent members keep
// their old values, so {} leaves an empty name and a count of 0. Anything but an object throws a
// plain runtime_error, which the client has to turn into an error as well.
void from_json(const nlohmann::json& j, Thing& t) {
  if (!j.is_object())
    throw std::runtime_error("cannot decode " + std::string(j.type_name()) + " into Thing");
  if (j.contains("name")) j.at("name").get_to(t.name);
  if (j.contains("count")) j.at("count").get_to(t.count);
}

struct Problem {
  std::string code;
};
// Throwing for a non-object matters to the 400 case below: its body [1] is valid JSON but no
// Problem, so the client falls back to showing the raw body.
void from_json(const nlohmann::json& j, Problem& p) {
  if (!j.is_object()) throw std::runtime_error("cannot decode into Problem");
  if (j.contains("code")) j.at("code").get_to(p.code);
}

class ClientTest : public ::testing::Test {
 protected:
  // The handlers overwrite seen_ and seenBody_ on each request, so a check made after Do sees only
  // the latest one.
  void SetUp() override {
    server_.Http().Get("/echo-headers",
                       [this](const httplib::Request& req, httplib::Response& res) {
                         seen_ = req.headers;
                         res.set_content("{}", "application/json");
                       });
    server_.Http().Post("/echo-body", [this](const httplib::Request& req, httplib::Response& res) {
      seen_ = req.headers;
      seenBody_ = req.body;
      res.set_content("{}", "application/json");
    });
    // Without a body parameter the reply stays empty. The server decodes the query first, so
    // ?body=%7B%7D sends {}.
    server_.Http().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      if (req.has_param("body")) res.set_content(req.get_param_value("body"), "application/json");
    });
    server_.Start();
  }

  // The marker keeps a header that was not sent apart from one sent with an empty value.
  std::string header(const std::string& name) {
    auto it = seen_.find(name);
    return it == seen_.end() ? "<absent>" : it->second;
  }

  std::string url(const std::string& path) { return server_.URL() + path; }

  LoopbackServer server_;
  httplib::Headers seen_;
  std::string seenBody_;
};

TEST_F(ClientTest, JsonDefaultsAndDefaultHeadersNeverOverrideTheRequest) {
  Client client;
  client.DefaultHeader = {
      {"X-Team", {"core"}}, {"User-Agent", {"ignored"}}, {"x-extra", {"1", "2"}}};
  Request r("GET", url("/echo-headers"));
  r.Set("User-Agent", "mine");
  DoResult res = client.Do(r);
  // The text after << is evaluated only when the check fails, so err is not dereferenced while it
  // is empty.
  ASSERT_FALSE(res.err) << res.err->Message();
  ASSERT_TRUE(res.response);
  EXPECT_EQ(res.response->StatusCode, 200);
  EXPECT_EQ(header("Accept"), "application/json");
  EXPECT_EQ(header("Content-Type"), "application/json");
  EXPECT_EQ(header("User-Agent"), "mine");
  EXPECT_EQ(header("X-Team"), "core");
  // Both values of one default header arrive as separate entries. The lookup ignores case, so the
  // default given as x-extra is counted here.
  EXPECT_EQ(seen_.count("X-Extra"), 2u);

  Request own("GET", url("/echo-headers"));
  own.Set("Accept", "text/plain").Set("Content-Type", "text/csv").Set("X-Team", "");
  ASSERT_FALSE(client.Do(own).err);
  EXPECT_EQ(header("Accept"), "text/plain");
  EXPECT_EQ(header("Content-Type"), "text/csv");
  // An empty value does not count as having the header.
  EXPECT_EQ(header("X-Team"), "core");
}

TEST_F(ClientTest, FormRequestShape) {
  Request r("POST", url("/echo-body"));
  r.Set("Authorization", "Basic Y2Y6").Field("scope", "").Field("grant_type", "password");
  DoResult res = Client{}.Do(r);
  ASSERT_FALSE(res.err) << res.err->Message();
  // The fields are expected in name order, not in the order they were added, and the empty scope
  // is still sent as "scope=".
  EXPECT_EQ(seenBody_, "grant_type=password&scope=");
  EXPECT_EQ(header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(header("Accept"), "application/json");
  EXPECT_EQ(header("Authorization"), "Basic Y2Y6");
}

TEST_F(ClientTest, StatusRules) {
  // Empty is compared with the shared error value and ErrorResponse with its exact text. Decoder
  // checks only that the error is a different one and carries no library prefix, as its wording
  // comes from the JSON library.
  enum class Want { NoError, Empty, ErrorResponse, Decoder };
  struct Case {
    std::string path;
    bool withSuccess;
    bool withError;
    Want want;
    std::string text;  // the error text, or the decoded name / error code
  } cases[] = {
      {"/status/404?body=%7B%22code%22%3A%22E1%22%7D", true, true, Want::NoError, "E1"},
      {"/status/404", true, true, Want::ErrorResponse,
       "Error response from server. Status code: 404; message: "},
      {"/status/500?body=%3Chtml%3E", true, true, Want::ErrorResponse,
       "Error response from server. Status code: 500; message: <html>"},
      {"/status/409?body=%7B%7D", true, false, Want::ErrorResponse,
       "Error response from server. Status code: 409; message: {}"},
      {"/status/400?body=%5B1%5D", true, true, Want::ErrorResponse,
       "Error response from server. Status code: 400; message: [1]"},
      {"/status/204", true, true, Want::Empty, "empty response body"},
      {"/status/204", false, true, Want::NoError, ""},
      {"/status/200?body=%20%0A", true, true, Want::Empty, "empty response body"},
      {"/status/200?body=%7B%22name%22%3A%22c1%22%7D%20trailing", true, true, Want::NoError, "c1"},
      {"/status/200?body=%7B%22name%22%3A", true, true, Want::Decoder, ""},
      {"/status/200?body=%7B%22count%22%3A%22x%22%7D", true, true, Want::Decoder, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Thing thing;
    Problem problem;
    Request r("GET", url(c.path));
    // A default Target means the caller wants no value. That is why a 204 is an empty-body error
    // when a success value is asked for and no error when it is not.
    DoResult res = Client{}.Do(r, c.withSuccess ? Target::JSON(thing) : Target(),
                               c.withError ? Target::JSON(problem) : Target());
    ASSERT_TRUE(res.response);
    switch (c.want) {
      case Want::NoError:
        EXPECT_FALSE(res.err) << res.err->Message();
        // An error status without err means that the body was decoded into the error value: 404
        // with {"code":"E1"} leaves E1 in problem. A caller has to look at the status too, not
        // only at err.
        if (res.response->StatusCode >= 300) {
          EXPECT_EQ(problem.code, c.text);
        } else if (!c.text.empty()) {
          EXPECT_EQ(thing.name, c.text);
        }
        break;
      case Want::Empty:
        ASSERT_TRUE(res.err);
        EXPECT_EQ(*res.err, ErrEmptyResponseBody());
        break;
      case Want::ErrorResponse:
        ASSERT_TRUE(res.err);
        EXPECT_EQ(res.err->Message(), c.text);
        break;
      case Want::Decoder:
        ASSERT_TRUE(res.err);
        EXPECT_NE(*res.err, ErrEmptyResponseBody());
        EXPECT_THAT(res.err->Message(), ::testing::Not(HasSubstr("[json.exception")));
        break;
    }
  }
}

// Keeps the size of the largest piece beside the joined text, so a test can tell a streamed body
// from one buffered whole and written once.
class CountingWriter : public Writer {
 public:
  MaybeError Write(std::string_view data) override {
    total += data.size();
    largest = std::max(largest, data.size());
    copy.append(data);
    return std::nullopt;
  }
  std::size_t total = 0, largest = 0;
  std::string copy;
};

TEST_F(ClientTest, ByteStreamSuccessValueReceivesTheBodyInPieces) {
  const std::string big(5 << 20, 'x');
  server_.Http().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big + "not json", "application/octet-stream");
  });
  CountingWriter sink;
  Request r("GET", url("/big"));
  DoResult res = Client{}.Do(r, Target::Stream(sink));
  ASSERT_FALSE(res.err) << res.err->Message();
  EXPECT_EQ(sink.copy, big + "not json");
  // The body is a little over 5 MiB, so no piece may reach 1,310,720 bytes; a client that
  // collected the body first would write about four times that. The "not json" tail shows that a
  // stream target is not parsed, whatever the default Accept header says.
  EXPECT_LT(sink.largest, big.size() / 4);
}

TEST_F(ClientTest, WriterErrorStopsTheCopy) {
  class Refusing : public Writer {
   public:
    MaybeError Write(std::string_view) override { return Error("disk full"); }
  } sink;
  Request r("GET", url("/status/200?body=abc"));
  DoResult res = Client{}.Do(r, Target::Stream(sink));
  // The head of the reply had arrived before the writer refused, so the response is present along
  // with the writer's own, unchanged error.
  ASSERT_TRUE(res.response);
  ASSERT_TRUE(res.err);
  EXPECT_EQ(res.err->Message(), "disk full");
}

std::string gzip(const std::string& s) {
  z_stream z{};
  // Window bits of 31 are 15 for the largest window plus 16 for a gzip wrapper instead of the zlib
  // one.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // compressBound allows for the smaller zlib wrapper, so the spare 64 bytes cover gzip's longer
  // header and trailer. With enough room, the single deflate call below can finish the stream.
  std::string out(compressBound(s.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Replies from outside: each gives the decoded value, the REST layer's error
// value or a transport error, never a crash.
TEST(ClientRepliesTest, OddRepliesFromTheWire) {
  const std::string zipped = gzip(R"({"name":"zipped"})");
  // wantResponse turns on whether a usable head arrived, not on whether the body did: the reply
  // closed mid-body gives both a response and an error, while oversized headers give an error
  // alone. In the chunked case the sizes 6, 9 and 1 cut the JSON inside its key, so it decodes
  // only once the pieces are joined.
  struct Case {
    std::string name;
    std::string reply;
    bool wantResponse;
    std::string wantName;     // decoded on success
    std::string errContains;  // empty: no error
  } cases[] = {
      {"status line without reason",
       "HTTP/1.1 200\r\nContent-Length: 15\r\n\r\n{\"name\":\"bare\"}", true, "bare", ""},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
       "chunked\r\n\r\n6\r\n{\"name\r\n9\r\n\":\"chunk\"\r\n1\r\n}\r\n0\r\n\r\n",
       true, "chunk", ""},
      {"gzip",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(zipped.size()) + "\r\n\r\n" + zipped,
       true, "zipped", ""},
      {"broken gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\nnope",
       true, "", "Get \"http://127.0.0.1:"},
      {"not JSON", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, "", "parse error"},
      {"closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"name\":", true, "",
       "Get \"http://127.0.0.1:"},
      {"error reply closed mid-body", "HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\n{\"code\"",
       true, "", "Error reading response: Get \"http://127.0.0.1:"},
      {"enormous headers", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(2 << 20, 'a') + "\r\n\r\n{}",
       false, "", "Get \"http://127.0.0.1:"},
      {"not HTTP at all", "SSH-2.0-OpenSSH_9\r\n", false, "", "Get \"http://127.0.0.1:"},
      {"nothing at all", "", false, "", "Get \"http://127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.reply);
    Thing thing;
    Problem problem;
    Request r("GET", server.URL() + "/x");
    DoResult res = Client{}.Do(r, Target::JSON(thing), Target::JSON(problem));
    EXPECT_EQ(res.response.has_value(), c.wantResponse);
    if (c.errContains.empty()) {
      EXPECT_FALSE(res.err) << res.err->Message();
      EXPECT_EQ(thing.name, c.wantName);
    } else {
      ASSERT_TRUE(res.err);
      // The expected transport texts stop just before the port, which is known only once the
      // server runs, so a substring is matched.
      EXPECT_THAT(res.err->Message(), HasSubstr(c.errContains));
    }
  }
}

}  // namespace
}  // namespace nbsdk::rest
