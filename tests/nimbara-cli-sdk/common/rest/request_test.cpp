#include "nimbara-cli-sdk/common/rest/request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace nbsdk::rest {
namespace {

using ::testing::HasSubstr;

std::string bodyText(const HTTPRequest& r) {
  if (auto* s = std::get_if<std::string>(&r.Body)) return *s;
  return "<not a known body>";
}

// Counts Close calls; can fail its first read.
class TrackedReader : public Reader {
 public:
  TrackedReader(std::string data, int* closes, bool fail = false)
      : inner_(std::move(data)), closes_(closes), fail_(fail) {}
  Result<std::size_t> Read(char* buffer, std::size_t size) override {
    if (fail_) return Error("disk on fire");
    return inner_.Read(buffer, size);
  }
  void Close() override { ++*closes_; }

 private:
  StringReader inner_;
  int* closes_;
  bool fail_;
};

TEST(RequestTest, AddedQueryIsMergedSortedAndReencoded) {
  Request r("GET", "https://h/v1/x?zeta=1&b=2");
  r.Query("b", "3").Query("a b", "x/y&z");
  Result<HTTPRequest> built = r.Build();
  ASSERT_TRUE(built) << built.Err().Message();
  EXPECT_EQ(built->URL, "https://h/v1/x?a+b=x%2Fy%26z&b=2&b=3&zeta=1");
}

TEST(RequestTest, UrlWithoutAddedQueryIsKeptByteForByte) {
  const std::string raw = "https://h/v1/x?z=1&a=%41&a=b c";
  Result<HTTPRequest> built = Request("GET", raw).Build();
  ASSERT_TRUE(built) << built.Err().Message();
  EXPECT_EQ(built->URL, raw);
}

TEST(RequestTest, UnparsableUrlWithQueryFails) {
  Result<HTTPRequest> built = Request("GET", "http://h/\x01").Query("a", "b").Build();
  ASSERT_FALSE(built);
  EXPECT_THAT(built.Err().Message(), HasSubstr("invalid control character"));
}

TEST(RequestTest, HeaderNamesAreCanonicalisedAndSetReplaces) {
  Request r("GET", "http://h/");
  r.Add("x-auth-uaa-token", "a").Add("X-AUTH-UAA-TOKEN", "b").Set("content-type", "text/plain");
  EXPECT_EQ(r.header["X-Auth-Uaa-Token"], (std::vector<std::string>{"a", "b"}));
  r.Set("x-auth-uaa-token", "c");
  EXPECT_EQ(r.header["X-Auth-Uaa-Token"], (std::vector<std::string>{"c"}));
  Result<HTTPRequest> built = r.Build();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->Header["Content-Type"], (std::vector<std::string>{"text/plain"}));
}

TEST(RequestTest, FormFieldsWinOverBodyAndAreSorted) {
  Request r("POST", "http://h/token");
  r.Field("scope", "").Field("grant_type", "refresh_token").Field("a", "1 2").Field("a", "3");
  r.Body(nlohmann::json{{"ignored", true}});
  Result<HTTPRequest> built = r.Build();
  ASSERT_TRUE(built);
  EXPECT_EQ(bodyText(*built), "a=1+2&a=3&grant_type=refresh_token&scope=");
  EXPECT_EQ(built->Header["Content-Type"],
            (std::vector<std::string>{"application/x-www-form-urlencoded"}));
}

TEST(RequestTest, MultipartPutsFilesBeforeFieldsWithEscapedNames) {
  int closes = 0;
  Request r("POST", "http://h/upload");
  r.Field("note", "hello");
  r.File("doc", {"a\"b\\c.txt", std::make_shared<TrackedReader>("CONTENT", &closes), ""});
  r.File("doc",
         {"evil\r\nX-Injected: 1", std::make_shared<TrackedReader>("2", &closes), "text/plain"});
  Result<HTTPRequest> built = r.Build();
  ASSERT_TRUE(built) << built.Err().Message();
  EXPECT_EQ(closes, 2);

  const std::string ct = built->Header["Content-Type"].at(0);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(ct, m, std::regex("multipart/form-data; boundary=([0-9a-f]{60})")));
  const std::string b = m[1];
  const std::string expected =
      "--" + b + "\r\n" +
      "Content-Disposition: form-data; name=\"doc\"; filename=\"a\\\"b\\\\c.txt\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nCONTENT\r\n--" +
      b + "\r\n" +
      "Content-Disposition: form-data; name=\"doc\"; filename=\"evil%0D%0AX-Injected: 1\"\r\n"
      "Content-Type: text/plain\r\n\r\n2\r\n--" +
      b + "\r\n" + "Content-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n--" + b +
      "--\r\n";
  EXPECT_EQ(bodyText(*built), expected);
}

TEST(RequestTest, FailingFileStreamEndsBuildAndEveryStreamIsClosed) {
  int closes = 0;
  Request r("POST", "http://h/upload");
  r.File("a", {"one", std::make_shared<TrackedReader>("x", &closes, true), ""});
  r.File("b", {"two", std::make_shared<TrackedReader>("y", &closes), ""});
  Result<HTTPRequest> built = r.Build();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.Err().Message(), "disk on fire");
  EXPECT_EQ(closes, 2);
}

struct Record {
  std::string name;
  int count = 0;
};
void to_json(nlohmann::json& j, const Record& r) {
  j = {{"name", r.name}, {"count", r.count}};
}

TEST(RequestTest, CustomBodyKinds) {
  const auto build = [](Request& r) {
    Result<HTTPRequest> built = r.Build();
    EXPECT_TRUE(built);
    return built ? std::move(*built) : HTTPRequest{};
  };
  {
    Request r("POST", "http://h/");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(build(r).Body));
  }
  {
    Request r("POST", "http://h/");
    r.Body(std::string("plain text"));
    EXPECT_EQ(bodyText(build(r)), "plain text");
  }
  {
    Request r("POST", "http://h/");
    r.Body(std::vector<std::uint8_t>{0, 1, 0xff});
    EXPECT_EQ(bodyText(build(r)), std::string("\0\1\xff", 3));
  }
  {
    Request r("POST", "http://h/");
    r.Body(Record{"c1", 2});
    EXPECT_EQ(bodyText(build(r)), R"({"count":2,"name":"c1"})");
  }
  {
    auto stream = std::make_shared<StringReader>("streamed");
    Request r("PUT", "http://h/");
    r.Body(stream);
    HTTPRequest built = build(r);
    auto* body = std::get_if<std::shared_ptr<Reader>>(&built.Body);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->get(), stream.get());
  }
}

TEST(RequestTest, BodyThatIsNotJsonEncodableFails) {
  Request r("POST", "http://h/");
  r.Body(nlohmann::json{{"name", std::string("\xff\xfe")}});
  Result<HTTPRequest> built = r.Build();
  ASSERT_FALSE(built);
  EXPECT_THAT(built.Err().Message(), ::testing::StartsWith("Invalid JSON request: "));
}

TEST(RequestTest, MethodChangesAndBadMethodIsRefused) {
  Request r("GET", "http://h/");
  r.Method("DELETE");
  Result<HTTPRequest> built = r.Build();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->Method, "DELETE");
  EXPECT_FALSE(Request("GE T", "http://h/").Build());
}

}  // namespace
}  // namespace nbsdk::rest
