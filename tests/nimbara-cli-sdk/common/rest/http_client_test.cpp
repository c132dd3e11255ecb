#include "nimbara-cli-sdk/common/rest/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "nimbara-cli-sdk/common/rest/client.h"
#include "nimbara-cli-sdk/common/rest/test_server.h"
#include "nimbara-cli-sdk/common/timing/timing.h"

#if !defined(_WIN32)
#include <elf.h>
#endif

namespace nbsdk::rest {
namespace {

using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::RawServer;
using testing::ScopedEnv;
using ::testing::StartsWith;
using Seconds = std::chrono::duration<double>;

SendResult get(const HTTPClient& client, const std::string& url, Header header = {}) {
  return client.Send(HTTPRequest{"GET", url, std::move(header), {}},
                     [](const Response&) -> Writer* { return nullptr; });
}

TEST(HTTPClientTest, TheThreeClients) {
  const HTTPClient service = HTTPClient::Service();
  EXPECT_EQ(service.DialTimeout, std::chrono::seconds(30));
  EXPECT_EQ(service.KeepAlive, std::chrono::seconds(30));
  EXPECT_EQ(service.TLSHandshakeTimeout, std::chrono::seconds(10));
  EXPECT_EQ(service.ResponseHeaderTimeout, std::chrono::seconds(10));
  EXPECT_EQ(service.ExpectContinueTimeout, std::chrono::seconds(1));
  EXPECT_EQ(service.Timeout.count(), 0);
  EXPECT_EQ(service.IdleTimeout, std::chrono::seconds(30));
  EXPECT_EQ(HTTPClient::Default().IdleTimeout, std::chrono::seconds(30));
  EXPECT_EQ(service.ProxyMode, HTTPClient::Proxy::FromEnvironment);
  EXPECT_EQ(HTTPClient::WithTimeout(std::chrono::seconds(3)).Timeout, std::chrono::seconds(3));
  EXPECT_EQ(HTTPClient::Default().ProxyMode, HTTPClient::Proxy::FromEnvironment);
  EXPECT_EQ(HTTPClient::Default().Timeout.count(), 0);
}

TEST(HTTPClientTest, ServiceClientTimesOutWaitingForLateHeaders) {
  LoopbackServer server;
  server.Http().Get("/v1/clusters", [](const httplib::Request&, httplib::Response& res) {
    nbsdk::timing::SleepFor(std::chrono::seconds(11));
    res.set_content("[]", "application/json");
  });
  server.Start();
  const auto start = std::chrono::steady_clock::now();
  SendResult res = get(HTTPClient::Service(), server.URL() + "/v1/clusters");
  const Seconds took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(res.response);
  ASSERT_TRUE(res.err);
  EXPECT_EQ(res.err->Message(),
            "Get \"" + server.URL() +
                "/v1/clusters\": timeout awaiting response headers (limit 10s after "
                "the request was written)");
  EXPECT_GE(took.count(), 10.0);
  EXPECT_LT(took.count(), 11.5);
}

TEST(HTTPClientTest, OverallLimitNamesThePhase) {
  LoopbackServer server;
  server.Http().Get("/slow-head", [](const httplib::Request&, httplib::Response& res) {
    nbsdk::timing::SleepFor(std::chrono::milliseconds(2500));
    res.set_content("late", "text/plain");
  });
  server.Http().Get("/slow-body", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [](size_t offset, httplib::DataSink& sink) {
                                       if (offset == 0) {
                                         sink.write("first", 5);
                                       } else {
                                         nbsdk::timing::SleepFor(std::chrono::milliseconds(2500));
                                         sink.done();
                                       }
                                       return true;
                                     });
  });
  server.Start();
  const HTTPClient client = HTTPClient::WithTimeout(std::chrono::milliseconds(1500));

  SendResult head = get(client, server.URL() + "/slow-head");
  EXPECT_FALSE(head.response);
  ASSERT_TRUE(head.err);
  EXPECT_THAT(head.err->Message(), HasSubstr("overall limit"));
  EXPECT_THAT(head.err->Message(), HasSubstr("while awaiting headers"));

  StringWriter sink;
  SendResult body = client.Send(HTTPRequest{"GET", server.URL() + "/slow-body", {}, {}},
                                [&](const Response&) -> Writer* { return &sink; });
  ASSERT_TRUE(body.response);
  ASSERT_TRUE(body.err);
  EXPECT_THAT(body.err->Message(), HasSubstr("while reading body"));
  EXPECT_EQ(sink.Data(), "first");
}

// Replies that stop sending: once connected, a second without a byte ends
// the transfer, whatever the other limits say.
TEST(HTTPClientTest, IdleLimitEndsAReplyThatStalls) {
  std::atomic<bool> release{false};
  // Holds the server's thread until the test is done, at most a few seconds.
  const auto hold = [&release] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!release && std::chrono::steady_clock::now() < until)
      nbsdk::timing::SleepFor(std::chrono::milliseconds(20));
  };
  LoopbackServer server;
  server.Http().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/zip",
                                     [&](size_t offset, httplib::DataSink& sink) {
                                       if (offset == 0) return sink.write("PK", 2);
                                       hold();
                                       sink.done();
                                       return true;
                                     });
  });
  server.Http().Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/json",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write("[", 1);
                               hold();
                               return false;
                             });
  });
  server.Start();
  // Accepts the connection, reads the request and never answers.
  testsupport::HeadServer mute([&](const std::string&) {
    hold();
    return std::string();
  });

  struct Case {
    std::string url;
    HTTPClient client;
    std::string phase;
    std::string received;
  } cases[] = {
      {server.URL() + "/chunked", HTTPClient::Default(), "while reading body", "PK"},
      {server.URL() + "/sized", HTTPClient::Service(), "while reading body", "["},
      // No limit on the reply headers: the idle limit alone ends the wait.
      {mute.URL() + "/never", HTTPClient::Default(), "while awaiting headers", ""},
  };
  for (Case& c : cases) {
    c.client.IdleTimeout = std::chrono::seconds(1);
    StringWriter sink;
    const auto start = std::chrono::steady_clock::now();
    SendResult res = c.client.Send(HTTPRequest{"GET", c.url, {}, {}},
                                   [&](const Response&) -> Writer* { return &sink; });
    const Seconds took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(res.err) << c.url;
    EXPECT_EQ(res.err->Message(),
              "Get \"" + c.url + "\": stalled: no data received for 1s (idle limit), " + c.phase);
    EXPECT_EQ(sink.Data(), c.received) << c.url;
    EXPECT_GE(took.count(), 1.0) << c.url;
    EXPECT_LT(took.count(), 3.5) << c.url;
  }
  release = true;
}

TEST(HTTPClientTest, IdleLimitLeavesASlowButSteadyReplyAlone) {
  LoopbackServer server;
  server.Http().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 6) {
        sink.done();
        return true;
      }
      nbsdk::timing::SleepFor(std::chrono::milliseconds(400));
      return sink.write("ab", 2);
    });
  });
  server.Start();
  HTTPClient client = HTTPClient::Default();
  client.IdleTimeout = std::chrono::seconds(1);
  StringWriter sink;
  const auto start = std::chrono::steady_clock::now();
  SendResult res = client.Send(HTTPRequest{"GET", server.URL() + "/trickle", {}, {}},
                               [&](const Response&) -> Writer* { return &sink; });
  const Seconds took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(res.err) << res.err->Message();
  EXPECT_EQ(sink.Data(), "ababab");
  // Longer in all than the idle limit, never idle for that long.
  EXPECT_GT(took.count(), 1.1);
}

TEST(HTTPClientTest, ContentLengthMustBeAValidSize) {
  struct Case {
    std::string length;
    std::optional<std::string> error;  // a part of it; none: the body arrives
  } cases[] = {
      {"99999999999999999999999", "its Content-Length is not a valid size"},
      {"9223372036854775808", "its Content-Length is not a valid size"},
      {"-4", "Invalid Content-Length"},
      {"4", std::nullopt},
  };
  for (const Case& c : cases) {
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: " + c.length + "\r\n\r\nbody");
    StringWriter sink;
    SendResult res =
        HTTPClient::Default().Send(HTTPRequest{"GET", server.URL() + "/config", {}, {}},
                                   [&](const Response&) -> Writer* { return &sink; });
    if (!c.error) {
      ASSERT_FALSE(res.err) << c.length << ": " << res.err->Message();
      EXPECT_EQ(sink.Data(), "body");
      continue;
    }
    ASSERT_TRUE(res.err) << c.length;
    EXPECT_THAT(res.err->Message(), StartsWith("Get \"" + server.URL() + "/config\": "));
    EXPECT_THAT(res.err->Message(), HasSubstr(*c.error)) << c.length;
    EXPECT_EQ(sink.Data(), "") << c.length;
  }
}

// A length past 2^32 stays the length it says: cut to 32 bits, 2^32 + 4
// would be the four bytes that came, and the reply would pass as complete.
TEST(HTTPClientTest, ContentLengthPast32BitsIsNotCutDown) {
  const struct {
    const char* length;
    const char* error;
  } cases[] = {
      {"4294967300", "transfer closed with 4294967296 bytes remaining"},
      {"4294967297", "transfer closed with 4294967293 bytes remaining"},
      {"8589934596", "transfer closed with 8589934592 bytes remaining"},
  };
  for (const auto& c : cases) {
    RawServer server(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + c.length +
                     "\r\nConnection: close\r\n\r\nbody");
    StringWriter sink;
    SendResult res =
        HTTPClient::Default().Send(HTTPRequest{"GET", server.URL() + "/config", {}, {}},
                                   [&](const Response&) -> Writer* { return &sink; });
    ASSERT_TRUE(res.err) << c.length;
    EXPECT_THAT(res.err->Message(), HasSubstr(c.error)) << c.length;
  }
}

TEST(HTTPClientTest, SilentTLSPeerGivesHandshakeTimeout) {
  // Waits for a blank line that a TLS hello never contains, so it never answers.
  RawServer silent("");
  HTTPClient client = HTTPClient::Default();
  client.TLSHandshakeTimeout = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  std::string url = silent.URL();
  url.replace(0, 4, "https");
  SendResult res = get(client, url + "/");
  const Seconds took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(res.err);
  EXPECT_THAT(res.err->Message(), HasSubstr("TLS handshake timeout (limit 1s)"));
  EXPECT_LT(took.count(), 3.5);
}

TEST(HTTPClientTest, TransportErrorTexts) {
  struct Case {
    HTTPRequest request;
    std::string message;
  } cases[] = {
      {{"GET", "http://kelvane-test.invalid/v1/clusters", {}, {}},
       "Get \"http://kelvane-test.invalid/v1/clusters\": lookup kelvane-test.invalid: no such "
       "host"},
      {{"POST", "/v1/clusters", {}, {}}, "Post \"/v1/clusters\": unsupported protocol scheme \"\""},
      {{"DELETE", "ftp://h/x", {}, {}},
       "Delete \"ftp://h/x\": unsupported protocol scheme \"ftp\""},
      {{"GET", "http://u:secret@kelvane-test.invalid/", {}, {}},
       "Get \"http://u:***@kelvane-test.invalid/\": lookup kelvane-test.invalid: no such host"},
      {{"GET", "http://h/", {{"X-Auth-Uaa-Token", {"a\r\nX-Evil: 1"}}}, {}},
       "Get \"http://h/\": invalid header field value for \"X-Auth-Uaa-Token\""},
  };
  for (const Case& c : cases) {
    SendResult res =
        HTTPClient::Service().Send(c.request, [](const Response&) -> Writer* { return nullptr; });
    EXPECT_FALSE(res.response);
    ASSERT_TRUE(res.err);
    EXPECT_EQ(res.err->Message(), c.message);
  }
}

TEST(HTTPClientTest, RedirectsDropCredentialsForAnotherHost) {
  LoopbackServer target;
  httplib::Headers seen;
  std::string seenMethod, seenBody;
  target.Http().Get("/landing", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.headers;
    seenMethod = req.method;
    res.set_content("landed", "text/plain");
  });
  target.Http().Post("/landing", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.headers;
    seenMethod = req.method;
    seenBody = req.body;
    res.set_content("landed", "text/plain");
  });
  target.Start();
  LoopbackServer origin;
  std::string location;
  int status = 302;
  origin.Http().Get("/start", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", location);
  });
  origin.Http().Post("/start", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", location);
  });
  origin.Http().Get("/landing", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.headers;
    res.set_content("landed", "text/plain");
  });
  origin.Start();

  const Header credentials = {{"Authorization", {"Bearer t"}},
                              {"X-Auth-Uaa-Token", {"u"}},
                              {"X-Auth-Refresh-Token", {"r"}},
                              {"X-Other", {"kept"}}};
  const auto has = [&](const char* name) { return seen.count(name) > 0; };
  const auto send = [&](const std::string& method, std::string body) {
    StringWriter sink;
    HTTPRequest req{method, origin.URL() + "/start", credentials, {}};
    if (!body.empty()) req.Body = std::move(body);
    SendResult res =
        HTTPClient::Default().Send(req, [&](const Response&) -> Writer* { return &sink; });
    EXPECT_FALSE(res.err) << res.err->Message();
    EXPECT_EQ(sink.Data(), "landed");
    return res;
  };

  // Another host name for the same loopback address.
  location = target.URL("http", "localhost") + "/landing";
  SendResult res = send("GET", "");
  ASSERT_TRUE(res.response);
  EXPECT_EQ(res.response->StatusCode, 200);
  EXPECT_EQ(res.response->URL, location);
  EXPECT_FALSE(has("Authorization"));
  EXPECT_FALSE(has("X-Auth-Uaa-Token"));
  EXPECT_FALSE(has("X-Auth-Refresh-Token"));
  EXPECT_TRUE(has("X-Other"));

  // Same host name, another port: another server, so no credentials either.
  location = target.URL() + "/landing";
  send("GET", "");
  EXPECT_FALSE(has("Authorization"));

  // The same host keeps them; a relative Location resolves against it.
  location = "/landing";
  send("GET", "");
  EXPECT_EQ(seen.find("Authorization")->second, "Bearer t");
  EXPECT_EQ(seen.find("X-Auth-Uaa-Token")->second, "u");

  // 303 turns a POST into a GET without body; 307 keeps both.
  location = target.URL() + "/landing";
  status = 303;
  send("POST", "payload");
  EXPECT_EQ(seenMethod, "GET");
  status = 307;
  seenBody.clear();
  send("POST", "payload");
  EXPECT_EQ(seenMethod, "POST");
  EXPECT_EQ(seenBody, "payload");
}

TEST(HTTPClientTest, RedirectLoopStopsAfterTen) {
  LoopbackServer server;
  int hits = 0;
  server.Http().Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 302;
    res.set_header("Location", "/loop");
  });
  server.Start();
  SendResult res = get(HTTPClient::Default(), server.URL() + "/loop");
  EXPECT_FALSE(res.response);
  ASSERT_TRUE(res.err);
  EXPECT_EQ(res.err->Message(), "Get \"" + server.URL() + "/loop\": stopped after 10 redirects");
  EXPECT_EQ(hits, 11);
}

// Behind a proxy nothing is reachable directly: the service's client goes
// through it as the default one does, and NO_PROXY excepts a host for both.
TEST(HTTPClientTest, EveryClientTakesItsProxyFromTheEnvironment) {
  RawServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\nvia the proxy");
  // Lower case first: on Windows the names are one variable.
  ScopedEnv lower("http_proxy", std::nullopt);
  ScopedEnv noLower("no_proxy", std::nullopt);
  ScopedEnv allLower("all_proxy", std::nullopt);
  ScopedEnv http("HTTP_PROXY", proxy.URL());
  ScopedEnv no("NO_PROXY", std::nullopt);
  ScopedEnv all("ALL_PROXY", std::nullopt);
  const std::string url = "http://kelvane-test.invalid/v1/x";

  for (const HTTPClient& client : {HTTPClient::Default(), HTTPClient::Service(),
                                   HTTPClient::WithTimeout(std::chrono::seconds(5))}) {
    StringWriter sink;
    SendResult viaProxy = client.Send(HTTPRequest{"GET", url, {}, {}},
                                      [&](const Response&) -> Writer* { return &sink; });
    ASSERT_FALSE(viaProxy.err) << viaProxy.err->Message();
    EXPECT_EQ(sink.Data(), "via the proxy");
  }

  ScopedEnv except("NO_PROXY", "kelvane-test.invalid");
  for (const HTTPClient& client : {HTTPClient::Default(), HTTPClient::Service()}) {
    SendResult excepted = get(client, url);
    ASSERT_TRUE(excepted.err);
    EXPECT_THAT(excepted.err->Message(), HasSubstr("no such host"));
  }
}

// A proxy that cannot be reached is named in the error, without the
// credentials its URL carries.
TEST(HTTPClientTest, AnUnreachableProxyIsNamedWithoutItsCredentials) {
  std::string closed;
  {
    RawServer gone("");
    closed = gone.URL();  // http://127.0.0.1:<port>, closed once it is gone
  }
  const std::string hostPort = closed.substr(std::string("http://").size());
  ScopedEnv lower("http_proxy", std::nullopt);
  ScopedEnv noLower("no_proxy", std::nullopt);
  ScopedEnv http("HTTP_PROXY", "http://user:s3cret@" + hostPort);
  ScopedEnv no("NO_PROXY", std::nullopt);

  SendResult res = get(HTTPClient::Service(), "http://kelvane-test.invalid/v1/x");
  ASSERT_TRUE(res.err);
  EXPECT_THAT(
      res.err->Message(),
      HasSubstr("Get \"http://kelvane-test.invalid/v1/x\": proxy http://" + hostPort + ": "));
  EXPECT_THAT(res.err->Message(), Not(HasSubstr("s3cret")));
}

// A throwaway certificate authority and a server certificate for 127.0.0.1,
// made with the openssl command in a fresh directory.
class TLSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HasTLSServer()) {
      GTEST_SKIP() << "the loopback server library is built without TLS here (no OpenSSL "
                      "for Windows)";
    }
    dir_ = std::make_unique<testsupport::TempDir>();
    const std::string d = dir_->path();
    const std::string script =
        "cd '" + d + "' && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > ext && " +
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
        "-subj '/CN=kelvane test CA' -keyout ca.key -out ca.pem "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-subj '/CN=127.0.0.1' -keyout server.key -out server.csr && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 "
        "-extfile ext -out server.pem";
    ASSERT_EQ(std::system((script + " >/dev/null 2>&1").c_str()), 0) << "openssl failed";
    server_ = std::make_unique<LoopbackServer>(
        testing::NewTLSServer(d + "/server.pem", d + "/server.key"));
    server_->Http().Get("/v1/clusters", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"([{"name":"c1"}])", "application/json");
    });
    server_->Start();
  }
  void TearDown() override { server_.reset(); }

  std::unique_ptr<testsupport::TempDir> dir_;
  std::unique_ptr<LoopbackServer> server_;
};

TEST_F(TLSTest, UnknownAuthorityIsRefusedUntilNamedBySSLCertFile) {
  ScopedEnv noDir("SSL_CERT_DIR", std::nullopt);
  const std::string url = server_->URL("https") + "/v1/clusters";
  {
    ScopedEnv noFile("SSL_CERT_FILE", std::nullopt);
    SendResult refused = get(HTTPClient::Service(), url);
    EXPECT_FALSE(refused.response);
    ASSERT_TRUE(refused.err);
    EXPECT_THAT(refused.err->Message(), StartsWith("Get \"" + url + "\": "));
    EXPECT_THAT(refused.err->Message(), HasSubstr("certificate"));
  }
  ScopedEnv file("SSL_CERT_FILE", dir_->path() + "/ca.pem");
  StringWriter sink;
  SendResult accepted = HTTPClient::Service().Send(
      HTTPRequest{"GET", url, {}, {}}, [&](const Response&) -> Writer* { return &sink; });
  ASSERT_FALSE(accepted.err) << accepted.err->Message();
  EXPECT_EQ(accepted.response->StatusCode, 200);
  EXPECT_EQ(sink.Data(), R"([{"name":"c1"}])");
}

#if !defined(_WIN32)
// Whether the ELF executable at `path` names a program interpreter (the
// dynamic loader): false for a static executable.
bool HasProgramInterpreter(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr header{};
  in.read(reinterpret_cast<char*>(&header), sizeof header);
  EXPECT_TRUE(in && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
              header.e_ident[EI_CLASS] == ELFCLASS64)
      << path << " is not a 64-bit ELF file";
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    in.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
    in.read(reinterpret_cast<char*>(&segment), sizeof segment);
    if (!in) break;
    if (segment.p_type == PT_INTERP) return true;
  }
  return false;
}
#endif

// The executable must start without the transport library: either it is
// loaded on the first request only, or, linked in, the executable is static
// and starts without the dynamic loader at all.
TEST(HTTPClientTest, ExecutableDoesNotLinkTheTransportLibrary) {
  if (testsupport::OnWindows()) {
    GTEST_SKIP() << "the Windows build links the transport in statically; there is no "
                    "library to load late";
  }
#if !defined(_WIN32)
  if (KELVANE_LINKED_DEPS) {
    EXPECT_FALSE(HasProgramInterpreter(KELVANE_BINARY))
        << KELVANE_BINARY << " links the transport in but still starts through the dynamic loader";
    return;
  }
  EXPECT_TRUE(HasProgramInterpreter(KELVANE_BINARY));
  const std::string command = std::string("LD_TRACE_LOADED_OBJECTS=1 '") + KELVANE_BINARY + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  ASSERT_EQ(::pclose(pipe), 0);
  EXPECT_THAT(out, HasSubstr("libc.so"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("libcurl")));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("libssl")));
#endif
}

}  // namespace
}  // namespace nbsdk::rest
