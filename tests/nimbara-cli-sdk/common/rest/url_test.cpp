#include "nimbara-cli-sdk/common/rest/url.h"

#include <gtest/gtest.h>

#include "nimbara-cli-sdk/common/rest/proxy.h"

namespace nbsdk::rest {
namespace {

TEST(URLTest, ParseSplitsAndReserialises) {
  struct Case {
    const char* raw;
    const char* scheme;
    const char* host;
    const char* hostname;
    const char* port;
    const char* path;
    const char* query;
    const char* again;
  } cases[] = {
      {"https://api.h.cloud/v1/c?x=1#frag", "https", "api.h.cloud", "api.h.cloud", "", "/v1/c",
       "x=1", "https://api.h.cloud/v1/c?x=1#frag"},
      {"http://u:p@[::1]:8080/a%20b", "http", "[::1]:8080", "::1", "8080", "/a%20b", "",
       "http://u:p@[::1]:8080/a%20b"},
      {"http://h/a b", "http", "h", "h", "", "/a b", "", "http://h/a%20b"},
      {"/v1/clusters", "", "", "", "", "/v1/clusters", "", "/v1/clusters"},
  };
  for (const Case& c : cases) {
    Result<URL> u = URL::Parse(c.raw);
    ASSERT_TRUE(u) << c.raw << ": " << u.Err().Message();
    EXPECT_EQ(u->Scheme, c.scheme) << c.raw;
    EXPECT_EQ(u->Host, c.host) << c.raw;
    EXPECT_EQ(u->Hostname(), c.hostname) << c.raw;
    EXPECT_EQ(u->Port(), c.port) << c.raw;
    EXPECT_EQ(u->Path, c.path) << c.raw;
    EXPECT_EQ(u->RawQuery, c.query) << c.raw;
    EXPECT_EQ(u->String(), c.again) << c.raw;
  }
}

TEST(URLTest, ParseRefusesWhatCannotBeSent) {
  struct Case {
    const char* raw;
    const char* message;
  } cases[] = {
      {"http://h/\n", "parse \"http://h/\\n\": invalid control character in URL"},
      {"http://h:8o/", "parse \"http://h:8o/\": invalid port \":8o\" after host"},
      {"http://h/%zz", "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {"://h", "parse \"://h\": missing protocol scheme"},
  };
  for (const Case& c : cases) {
    Result<URL> u = URL::Parse(c.raw);
    ASSERT_FALSE(u) << c.raw;
    EXPECT_EQ(u.Err().Message(), c.message);
  }
}

TEST(URLTest, QueryEncodingRoundTrips) {
  EXPECT_EQ(QueryEscape("a b/c&d=e~f.g_h-i\xc3\xa9"), "a+b%2Fc%26d%3De~f.g_h-i%C3%A9");
  Result<Values> v = ParseQuery("b=2&a=x+y&a=%2F&&c");
  ASSERT_TRUE(v);
  EXPECT_EQ(EncodeValues(*v), "a=x+y&a=%2F&b=2&c=");
  EXPECT_FALSE(ParseQuery("a=%g1"));
}

TEST(URLTest, PasswordsInURLsAreMaskedWhereverTheyStandInAText) {
  const std::pair<const char*, const char*> cases[] = {
      {"GET http://ann:pw@host/v1/config", "GET http://ann:***@host/v1/config"},
      {"http://ann:pw@host", "http://ann:***@host"},
      {"Get \"https://ann:pw@h:8443?q=1\": refused", "Get \"https://ann:***@h:8443?q=1\": refused"},
      // The last "@" ends the user information; the first ":" starts the password.
      {"ftp://ann:p@ss:w@h#f", "ftp://ann:***@h#f"},
      {"http://:pw@h", "http://:***@h"},
      {"http://ann:@h", "http://ann:***@h"},
      {"a http://u:1@h, b svn+ssh://v:2@k.", "a http://u:***@h, b svn+ssh://v:***@k."},
      // A password with the bytes that would end it escaped, as a URL has it.
      {"http://ann:p%20w%2F@h", "http://ann:***@h"},
      // No password: a user alone, or no user.
      {"http://ann@host/a:b@c", "http://ann@host/a:b@c"},
      {"http://host:8080/x", "http://host:8080/x"},
      // Not a URL's user information: past a blank, a quote or the path, or
      // without a scheme.
      {"http://host then ann:pw@mail", "http://host then ann:pw@mail"},
      {"\"http://host\",\"ann:pw@x\"", "\"http://host\",\"ann:pw@x\""},
      {"://ann:pw@host", "://ann:pw@host"},
      {"ann:pw@host", "ann:pw@host"},
      {"", ""},
  };
  for (const auto& [text, masked] : cases) EXPECT_EQ(MaskURLPasswords(text), masked) << text;
}

TEST(ProxyTest, ChoiceFromEnvironment) {
  struct Case {
    const char* url;
    std::map<std::string, std::string> env;
    const char* proxy;
  } cases[] = {
      {"https://api.h/", {{"HTTPS_PROXY", "p:3128"}}, "http://p:3128"},
      {"https://api.h/", {{"https_proxy", "http://low:1"}}, "http://low:1"},
      {"https://api.h/",
       {{"HTTPS_PROXY", "http://up:1"}, {"https_proxy", "http://low:1"}},
       "http://up:1"},
      {"https://api.h/", {{"HTTP_PROXY", "http://p:1"}}, ""},
      {"http://api.h/", {{"HTTP_PROXY", "http://p:1"}}, "http://p:1"},
      {"http://api.h/", {{"HTTP_PROXY", "http://p:1"}, {"REQUEST_METHOD", "GET"}}, ""},
      {"http://localhost:8/", {{"HTTP_PROXY", "http://p:1"}}, ""},
      {"http://127.0.0.9/", {{"HTTP_PROXY", "http://p:1"}}, ""},
      {"http://a.api.h/", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "x, api.h"}}, ""},
      {"http://api.h/", {{"HTTP_PROXY", "http://p:1"}, {"no_proxy", "api.h"}}, ""},
      {"http://api.h/", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", ".api.h"}}, "http://p:1"},
      {"http://b.api.h/", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "*.api.h"}}, ""},
      {"http://api.h:81/", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "api.h:80"}}, "http://p:1"},
      {"http://10.1.2.3/", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, ""},
      {"http://11.1.2.3/",
       {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/8"}},
       "http://p:1"},
      {"http://any/", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "*"}}, ""},
      // A prefix length that is not one from 0 to 32 makes the entry match
      // nothing: 2^32 + 8 must not wrap to the /8 it would be in 32 bits.
      {"http://10.1.2.3/",
       {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/4294967304"}},
       "http://p:1"},
      {"http://10.1.2.3/",
       {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/18446744073709551624"}},
       "http://p:1"},
      {"http://10.1.2.3/",
       {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/33"}},
       "http://p:1"},
      {"http://10.1.2.3/",
       {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/-8"}},
       "http://p:1"},
      {"http://10.1.2.3/",
       {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/8x"}},
       "http://p:1"},
      {"http://10.1.2.3/", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.1.2.3/32"}}, ""},
      {"http://99.1.2.3/", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/0"}}, ""},
      // ALL_PROXY serves a scheme without a proxy of its own, and only then.
      {"https://api.h/", {{"ALL_PROXY", "socks5h://s:1080"}}, "socks5h://s:1080"},
      {"http://api.h/", {{"all_proxy", "s:3128"}}, "http://s:3128"},
      {"https://api.h/",
       {{"ALL_PROXY", "http://s:1"}, {"HTTPS_PROXY", "http://p:1"}},
       "http://p:1"},
      {"https://api.h/", {{"ALL_PROXY", "http://s:1"}, {"NO_PROXY", "api.h"}}, ""},
      {"http://127.0.0.1:8/", {{"ALL_PROXY", "http://s:1"}}, ""},
  };
  for (const Case& c : cases) {
    Result<URL> u = URL::Parse(c.url);
    ASSERT_TRUE(u);
    const auto env = [&](const char* name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    EXPECT_EQ(ProxyFromEnvironment(*u, env), c.proxy) << c.url;
  }
}

TEST(ProxyTest, ShownWithoutItsCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://user:secret@proxy.example:3128", "http://proxy.example:3128"},
      {"http://us%40er:p@ss@proxy.example:3128/", "http://proxy.example:3128"},
      {"http://proxy.example:3128", "http://proxy.example:3128"},
      {"socks5h://[::1]:1080", "socks5h://[::1]:1080"},
      {"user:secret@proxy.example", "proxy.example"},
  };
  for (const auto& [proxy, shown] : cases) EXPECT_EQ(ProxyShown(proxy), shown) << proxy;
}

}  // namespace
}  // namespace nbsdk::rest
