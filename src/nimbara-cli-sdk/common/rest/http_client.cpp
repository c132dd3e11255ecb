#include "nimbara-cli-sdk/common/rest/http_client.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "nimbara-cli-sdk/common/ascii/ascii.h"
#include "nimbara-cli-sdk/common/rest/curl_api.h"
#include "nimbara-cli-sdk/common/rest/proxy.h"
#include "nimbara-cli-sdk/common/rest/socket_state.h"
#include "nimbara-cli-sdk/common/rest/url.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

namespace nbsdk::rest {
namespace {

using Clock = std::chrono::steady_clock;

// Large enough that a big download is not dominated by callback overhead.
constexpr long kReceiveBufferBytes = 256 * 1024;
// A reply whose header block grows past this is refused instead of held.
constexpr std::size_t kMaxResponseHeaderBytes = 1 << 20;

bool isTokenByte(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

using ascii::Lower;

// Sizes and the transfer's progress are curl_off_t; bodies and downloads
// past 4 GiB must not wrap on the 32-bit build.
static_assert(sizeof(curl_off_t) == 8, "curl_off_t must count bytes in 64 bits");

// The transport takes its limits as a long, 32 bits on Windows: a limit past
// its range (24 days in milliseconds) is the largest it takes, not a
// negative one.
long transportLong(long long v) {
  return static_cast<long>(std::clamp<long long>(v, 0, std::numeric_limits<long>::max()));
}
using ascii::TrimSpace;

// "GET" -> "Get", the way transport errors name the method.
std::string methodWord(std::string_view method) {
  if (method.empty()) return "Get";
  return std::string(method.substr(0, 1)) + Lower(method.substr(1));
}

std::string seconds(HTTPClient::Duration d) {
  if (d.count() % 1000 == 0) return strfmt::Sprintf("%ds", d.count() / 1000);
  return strfmt::Sprintf("%dms", d.count());
}

// The URL as an error text may show it: without a password.
std::string displayURL(const URL& u) {
  if (!u.HasUserInfo) return u.String();
  URL copy = u;
  if (auto colon = copy.UserInfo.find(':'); colon != std::string::npos) {
    copy.UserInfo = copy.UserInfo.substr(0, colon) + ":***";
  }
  return copy.String();
}

// The URL handed to the transport: the path normalised by URL::String, and
// bytes that may not travel raw in a query escaped. The fragment never
// leaves the client.
std::string wireURL(URL u) {
  u.HasFragment = false;
  u.Fragment.clear();
  std::string query;
  for (unsigned char c : u.RawQuery) {
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
        c == '`' || c == '{' || c == '|' || c == '}') {
      query += strfmt::Sprintf("%%%02X", static_cast<unsigned>(c));
    } else {
      query += static_cast<char>(c);
    }
  }
  u.RawQuery = query;
  return u.String();
}

std::string effectivePort(const URL& u) {
  std::string port = u.Port();
  if (!port.empty()) return port;
  return Lower(u.Scheme) == "https" ? "443" : "80";
}

// Credentials may follow a redirect only to the host the request named: the
// same host and port, or the same host moved from http to https on the
// default ports. Never to another host, and never down to cleartext.
bool mayCarryCredentials(const URL& named, const URL& next) {
  if (Lower(named.Hostname()) != Lower(next.Hostname())) return false;
  const std::string from = Lower(named.Scheme), to = Lower(next.Scheme);
  if (from == to) return effectivePort(named) == effectivePort(next);
  return from == "http" && to == "https" && effectivePort(named) == "80" &&
         effectivePort(next) == "443";
}

bool sameOrigin(const URL& a, const URL& b) {
  return Lower(a.Scheme) == Lower(b.Scheme) && Lower(a.Hostname()) == Lower(b.Hostname()) &&
         effectivePort(a) == effectivePort(b);
}

bool isCredentialHeader(const std::string& canonicalName) {
  return canonicalName == "Authorization" || canonicalName.starts_with("X-Auth-");
}

bool isRedirectStatus(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

MaybeError validateHeader(const Header& header) {
  for (const auto& [name, values] : header) {
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](unsigned char c) { return isTokenByte(c); })) {
      return Error(strfmt::Sprintf("invalid header field name %s", strfmt::Quote(name)));
    }
    for (const std::string& v : values) {
      if (v.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return Error(strfmt::Sprintf("invalid header field value for %s", strfmt::Quote(name)));
      }
    }
  }
  return std::nullopt;
}

// One request and reply on the wire. Redirects make several per Send.
struct Hop {
  std::string method;
  URL url;
  Header header;
  std::variant<std::monostate, std::string, std::shared_ptr<Reader>> body;
};

// State shared with the transport's callbacks during one hop. The fields at
// the top are set when the hop is set up and only read after that; each
// group below is written by the callbacks named beside it, and read once
// the transfer is over to sort out its result.
struct Transfer {
  const CurlAPI* api = nullptr;
  CURL* handle = nullptr;
  const HTTPClient* client = nullptr;
  const BodyRouter* route = nullptr;
  bool https = false;
  std::optional<Clock::time_point> deadline;
  // Handed to the transport by pointer, so they live as long as the hop.
  std::string url;
  std::string proxy;  // empty: no proxy
  char errbuf[CURL_ERROR_SIZE] = {0};

  // The connection's clock: every callback marks activity, onSocket and
  // onProgress watch the dial and handshake.
  struct Connection {
    Clock::time_point started;
    std::vector<curl_socket_t> sockets;  // every socket opened for this hop
    std::optional<Clock::time_point> tcpConnectedAt;
    std::optional<Clock::time_point> lastActivity;  // the last byte sent or received
  } conn;

  // The request body, fed by onUpload.
  struct Upload {
    const std::string* bytes = nullptr;
    Reader* stream = nullptr;
    std::size_t offset = 0;
    std::optional<Clock::time_point> writtenAt;
    MaybeError readErr;
    bool replayable = true;  // a 307/308 resends the body; a caller's stream cannot be
  } upload;

  // The reply, taken in by onHeader and onBody.
  struct Reply {
    Response current;
    std::size_t headerBytes = 0;
    bool headersDone = false;
    bool willFollow = false;  // a redirect: its body is not wanted
    bool delivered = false;   // the router has seen the final reply
    Writer* sink = nullptr;
    bool stopBody = false;
    bool stoppedByUs = false;
    MaybeError sinkErr;
  } reply;

  std::string abortCause;  // why a callback stopped the transfer
};

void parseStatusLine(std::string_view line, Response& r) {
  r = Response{};
  const std::size_t sp = line.find(' ');
  r.Proto = std::string(line.substr(0, sp));
  std::string_view rest =
      sp == std::string_view::npos ? std::string_view{} : TrimSpace(line.substr(sp + 1));
  const std::size_t sp2 = rest.find(' ');
  std::string_view code = rest.substr(0, sp2);
  int value = 0;
  for (char c : code) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    value = value * 10 + (c - '0');
    if (value > 999) break;
  }
  r.StatusCode = value;
  r.Status = std::string(rest);
}

size_t onHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t n = size * count;
  t->conn.lastActivity = Clock::now();
  t->reply.headerBytes += n;
  if (t->reply.headerBytes > kMaxResponseHeaderBytes) {
    t->abortCause = strfmt::Sprintf("response headers exceed %d bytes", kMaxResponseHeaderBytes);
    return 0;
  }
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    parseStatusLine(TrimSpace(line), t->reply.current);
    t->reply.headerBytes = n;
    return n;
  }
  if (TrimSpace(line).empty()) {
    const int code = t->reply.current.StatusCode;
    if (code >= 100 && code < 200) return n;  // interim reply
    t->reply.headersDone = true;
    // A 307/308 that would have to resend a body it cannot replay is handed
    // to the caller as the reply; 301-303 drop the body and always follow.
    if (isRedirectStatus(code) && !HeaderGet(t->reply.current.Header, "Location").empty() &&
        t->client->MaxRedirects > 0 && (code <= 303 || t->upload.replayable)) {
      t->reply.willFollow = true;
      return n;
    }
    t->reply.delivered = true;
    t->reply.sink = (*t->route)(t->reply.current);
    t->reply.stopBody = t->reply.sink == nullptr;
    return n;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t->reply.current.Header.empty()) {
    return n;  // obsolete line folding: ignored rather than guessed at
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  const std::string name = CanonicalHeaderKey(TrimSpace(line.substr(0, colon)));
  t->reply.current.Header[name].emplace_back(TrimSpace(line.substr(colon + 1)));
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t n = size * count;
  t->conn.lastActivity = Clock::now();
  if (t->reply.willFollow || !t->reply.delivered) return n;
  if (t->reply.stopBody) {
    t->reply.stoppedByUs = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (MaybeError err = t->reply.sink->Write(std::string_view(data, n))) {
    t->reply.sinkErr = std::move(err);
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

size_t onUpload(char* buffer, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t room = size * count;
  t->conn.lastActivity = Clock::now();
  if (t->upload.bytes != nullptr) {
    const size_t n = std::min(room, t->upload.bytes->size() - t->upload.offset);
    std::memcpy(buffer, t->upload.bytes->data() + t->upload.offset, n);
    t->upload.offset += n;
    if (t->upload.offset == t->upload.bytes->size()) t->upload.writtenAt = Clock::now();
    return n;
  }
  Result<std::size_t> n = t->upload.stream->Read(buffer, room);
  if (!n) {
    t->upload.readErr = n.Err();
    return CURL_READFUNC_ABORT;
  }
  if (*n == 0) t->upload.writtenAt = Clock::now();
  return *n;
}

curl_off_t infoMicros(const Transfer& t, CURLINFO what) {
  curl_off_t v = 0;
  if (t.api->easy_getinfo(t.handle, what, &v) != CURLE_OK) return 0;
  return v;
}

std::string overallCause(const Transfer& t) {
  const char* phase = t.reply.headersDone ? "while reading body" : "while awaiting headers";
  return strfmt::Sprintf("timeout: request not done within %s (overall limit), %s",
                         seconds(t.client->Timeout), phase);
}

// Enforces the limits the transport has no single option for, from the
// connection timings; it is called about once a second even when idle.
int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(userdata);
  const Clock::time_point now = Clock::now();
  const auto since = [&](Clock::time_point from) {
    return std::chrono::duration_cast<HTTPClient::Duration>(now - from);
  };
  if (t->deadline && now >= *t->deadline) {
    t->abortCause = overallCause(*t);
    return 1;
  }
  const HTTPClient& c = *t->client;
  if (infoMicros(*t, CURLINFO_PRETRANSFER_TIME_T) == 0) {
    if (!t->conn.tcpConnectedAt &&
        std::any_of(t->conn.sockets.begin(), t->conn.sockets.end(),
                    [](curl_socket_t s) { return SocketConnected(s); })) {
      t->conn.tcpConnectedAt = now;
    }
    if (!t->conn.tcpConnectedAt) {
      if (c.DialTimeout.count() > 0 && since(t->conn.started) > c.DialTimeout) {
        t->abortCause =
            strfmt::Sprintf("timeout while connecting (dial limit %s)", seconds(c.DialTimeout));
        return 1;
      }
    } else if (t->https && c.TLSHandshakeTimeout.count() > 0 &&
               since(*t->conn.tcpConnectedAt) > c.TLSHandshakeTimeout) {
      t->abortCause =
          strfmt::Sprintf("TLS handshake timeout (limit %s)", seconds(c.TLSHandshakeTimeout));
      return 1;
    }
    return 0;
  }
  if (c.IdleTimeout.count() > 0) {
    // The connection is ready (TLS included) from here on; a wait before
    // that belongs to the dial and handshake limits.
    Clock::time_point last =
        t->conn.started + std::chrono::microseconds(infoMicros(*t, CURLINFO_PRETRANSFER_TIME_T));
    if (t->conn.lastActivity && *t->conn.lastActivity > last) last = *t->conn.lastActivity;
    if (since(last) > c.IdleTimeout) {
      t->abortCause = strfmt::Sprintf(
          "stalled: no data received for %s (idle limit), %s", seconds(c.IdleTimeout),
          t->reply.headersDone ? "while reading body" : "while awaiting headers");
      return 1;
    }
  }
  if (c.ResponseHeaderTimeout.count() > 0 && !t->reply.headersDone) {
    std::optional<Clock::time_point> written = t->upload.writtenAt;
    if (t->upload.bytes == nullptr && t->upload.stream == nullptr) {
      written =
          t->conn.started + std::chrono::microseconds(infoMicros(*t, CURLINFO_PRETRANSFER_TIME_T));
    }
    if (written && since(*written) > c.ResponseHeaderTimeout) {
      t->abortCause = strfmt::Sprintf(
          "timeout awaiting response headers (limit %s after the request was written)",
          seconds(c.ResponseHeaderTimeout));
      return 1;
    }
  }
  return 0;
}

int onSocket(void* userdata, curl_socket_t socket, curlsocktype) {
  static_cast<Transfer*>(userdata)->conn.sockets.push_back(socket);
  return CURL_SOCKOPT_OK;
}

class Easy {
 public:
  Easy(const CurlAPI* api) : api_(api), handle_(api->easy_init()) {}
  ~Easy() {
    if (list_) api_->slist_free_all(list_);
    if (handle_) api_->easy_cleanup(handle_);
  }
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;

  CURL* get() const { return handle_; }
  void resetHeaders() {
    if (list_) api_->slist_free_all(list_);
    list_ = nullptr;
  }
  void addHeader(const std::string& line) {
    curl_slist* next = api_->slist_append(list_, line.c_str());
    if (next) list_ = next;
  }
  curl_slist* headers() const { return list_; }

 private:
  const CurlAPI* api_;
  CURL* handle_;
  curl_slist* list_ = nullptr;
};

// The header lines of one hop. Lines the transport would add on its own
// (Accept, Expect, a form Content-Type) are suppressed when the request has
// none, so that what is sent is what the request says.
void buildHeaderLines(Easy& easy, const Hop& hop, bool hasBody) {
  easy.resetHeaders();
  for (const auto& [name, values] : hop.header) {
    if (name == "Host" || name == "Content-Length" || name == "Transfer-Encoding" ||
        name == "Trailer") {
      continue;  // framing belongs to the transport
    }
    for (const std::string& v : values) {
      // "Name;" is how the transport is told to send an empty value.
      easy.addHeader(v.empty() ? name + ";" : name + ": " + v);
    }
  }
  if (hop.header.find("Accept") == hop.header.end()) easy.addHeader("Accept:");
  if (hop.header.find("Expect") == hop.header.end()) easy.addHeader("Expect:");
  if (hasBody && hop.header.find("Content-Type") == hop.header.end())
    easy.addHeader("Content-Type:");
}

template <class T>
void setopt(const CurlAPI* api, CURL* h, CURLoption option, T value) {
  api->easy_setopt(h, option, value);
}

// What every hop of one Send shares.
struct SendContext {
  const HTTPClient& client;
  const HTTPRequest& request;
  const BodyRouter& route;
  const CurlAPI* api;
  Easy& easy;
  std::string op;  // the method as transport errors name it
  URL named;       // the URL the request named, before any redirect
  std::optional<Clock::time_point> deadline;
  std::string certFile;
  std::string certDir;
};

// The text of every error Send returns.
std::string failure(const std::string& op, const std::string& shownURL, const std::string& cause) {
  return strfmt::Sprintf("%s %s: %s", op, strfmt::Quote(shownURL), cause);
}

// Why the request cannot be sent at all, checked before anything is loaded.
std::optional<std::string> invalidRequest(const HTTPRequest& request) {
  if (request.Method.empty() || !std::all_of(request.Method.begin(), request.Method.end(),
                                             [](unsigned char c) { return isTokenByte(c); })) {
    return strfmt::Sprintf("invalid method %s", strfmt::Quote(request.Method));
  }
  if (MaybeError err = validateHeader(request.Header)) return err->Message();
  return std::nullopt;
}

// Why a hop's URL cannot be reached; checked for the named URL and for
// every redirect target alike.
std::optional<std::string> unreachableURL(const URL& url) {
  const std::string scheme = Lower(url.Scheme);
  if (scheme != "http" && scheme != "https") {
    return strfmt::Sprintf("unsupported protocol scheme %s", strfmt::Quote(url.Scheme));
  }
  if (url.Host.empty()) return "no Host in request URL";
  return std::nullopt;
}

// Where the hop goes and how long it may take: URL, TLS trust, limits,
// proxy and encoding.
void setConnectionOptions(const SendContext& s, const Hop& hop, Transfer& t) {
  const CurlAPI* api = s.api;
  CURL* h = t.handle;
  const HTTPClient& c = s.client;
  setopt(api, h, CURLOPT_URL, t.url.c_str());
  setopt(api, h, CURLOPT_ERRORBUFFER, t.errbuf);
  setopt(api, h, CURLOPT_NOSIGNAL, 1L);
  setopt(api, h, CURLOPT_FOLLOWLOCATION, 0L);
  setopt(api, h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  setopt(api, h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  setopt(api, h, CURLOPT_SSL_VERIFYPEER, 1L);
  setopt(api, h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.certFile.empty()) {
    setopt(api, h, CURLOPT_CAINFO, s.certFile.c_str());
    setopt(api, h, CURLOPT_PROXY_CAINFO, s.certFile.c_str());
  }
  if (!s.certDir.empty()) {
    setopt(api, h, CURLOPT_CAPATH, s.certDir.c_str());
    setopt(api, h, CURLOPT_PROXY_CAPATH, s.certDir.c_str());
  }
  // The callbacks enforce the dial and handshake limits with readable
  // causes; this is only the backstop.
  if (c.DialTimeout.count() > 0) {
    setopt(api, h, CURLOPT_CONNECTTIMEOUT_MS,
           transportLong((c.DialTimeout + c.TLSHandshakeTimeout).count() + 2000));
  }
  if (s.deadline) {
    const auto left = std::chrono::duration_cast<HTTPClient::Duration>(*s.deadline - Clock::now());
    setopt(api, h, CURLOPT_TIMEOUT_MS, transportLong(std::max<long long>(1, left.count()) + 2000));
  }
  if (c.KeepAlive.count() > 0) {
    const long secs = transportLong(std::max<long long>(1, c.KeepAlive.count() / 1000));
    setopt(api, h, CURLOPT_TCP_KEEPALIVE, 1L);
    setopt(api, h, CURLOPT_TCP_KEEPIDLE, secs);
    setopt(api, h, CURLOPT_TCP_KEEPINTVL, secs);
  }
  // Any limit at all makes the transport refuse a Content-Length too large
  // for its size type; without one it reads such a reply to the end of the
  // connection and calls it complete. No valid length exceeds this one.
  setopt(api, h, CURLOPT_MAXFILESIZE_LARGE, std::numeric_limits<curl_off_t>::max());
  setopt(api, h, CURLOPT_EXPECT_100_TIMEOUT_MS, transportLong(c.ExpectContinueTimeout.count()));
  setopt(api, h, CURLOPT_PROXY, t.proxy.c_str());
  setopt(api, h, CURLOPT_NOPROXY, "");
  // Compressed replies are asked for and unpacked only when the caller did
  // not negotiate an encoding itself.
  if (hop.header.find("Accept-Encoding") == hop.header.end()) {
    setopt(api, h, CURLOPT_ACCEPT_ENCODING, "gzip");
  }
}

// The method, the body and the header lines that go with them.
void setMethodAndBody(const SendContext& s, const Hop& hop, Transfer& t) {
  const CurlAPI* api = s.api;
  CURL* h = t.handle;
  const bool hasBody = t.upload.bytes != nullptr || t.upload.stream != nullptr;
  const std::string& method = hop.method;
  if (hasBody) {
    setopt(api, h, CURLOPT_POST, 1L);
    setopt(api, h, CURLOPT_READFUNCTION, &onUpload);
    setopt(api, h, CURLOPT_READDATA, &t);
    setopt(api, h, CURLOPT_POSTFIELDSIZE_LARGE,
           static_cast<curl_off_t>(t.upload.bytes ? static_cast<curl_off_t>(t.upload.bytes->size())
                                                  : -1));
    if (method != "POST") setopt(api, h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    setopt(api, h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    setopt(api, h, CURLOPT_NOBODY, 1L);
  } else if (method == "POST" || method == "PUT" || method == "PATCH") {
    // These methods announce an empty body with "Content-Length: 0".
    setopt(api, h, CURLOPT_POST, 1L);
    setopt(api, h, CURLOPT_POSTFIELDS, "");
    setopt(api, h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    if (method != "POST") setopt(api, h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    setopt(api, h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  buildHeaderLines(s.easy, hop,
                   hasBody || method == "POST" || method == "PUT" || method == "PATCH");
  setopt(api, h, CURLOPT_HTTPHEADER, s.easy.headers());
}

void setCallbacks(const SendContext& s, Transfer& t) {
  const CurlAPI* api = s.api;
  CURL* h = t.handle;
  setopt(api, h, CURLOPT_HEADERFUNCTION, &onHeader);
  setopt(api, h, CURLOPT_HEADERDATA, &t);
  setopt(api, h, CURLOPT_WRITEFUNCTION, &onBody);
  setopt(api, h, CURLOPT_WRITEDATA, &t);
  setopt(api, h, CURLOPT_NOPROGRESS, 0L);
  setopt(api, h, CURLOPT_XFERINFOFUNCTION, &onProgress);
  setopt(api, h, CURLOPT_XFERINFODATA, &t);
  setopt(api, h, CURLOPT_SOCKOPTFUNCTION, &onSocket);
  setopt(api, h, CURLOPT_SOCKOPTDATA, &t);
}

// Readies the shared handle for one hop. The callbacks keep pointers to t,
// which must stay where it is until the hop is done.
void setUpHop(const SendContext& s, const Hop& hop, Transfer& t) {
  s.api->easy_reset(s.easy.get());
  t.api = s.api;
  t.handle = s.easy.get();
  t.client = &s.client;
  t.https = Lower(hop.url.Scheme) == "https";
  t.deadline = s.deadline;
  t.route = &s.route;
  if (auto* bytes = std::get_if<std::string>(&hop.body)) t.upload.bytes = bytes;
  if (auto* stream = std::get_if<std::shared_ptr<Reader>>(&hop.body))
    t.upload.stream = stream->get();
  t.upload.replayable = t.upload.stream == nullptr;
  t.url = wireURL(hop.url);
  t.proxy = s.client.ProxyMode == HTTPClient::Proxy::None ? "" : ProxyFromEnvironment(hop.url);

  setConnectionOptions(s, hop, t);
  setMethodAndBody(s, hop, t);
  setCallbacks(s, t);
}

CURLcode performHop(Transfer& t, const std::string& shownURL) {
  t.conn.started = Clock::now();
  const CURLcode rc = t.api->easy_perform(t.handle);
  t.reply.current.URL = shownURL;
  return rc;
}

// Why a hop the transport did not complete failed, in the words the error
// shows: what a callback met comes before the transport's own account.
std::string transportCause(const Transfer& t, const Hop& hop, CURLcode rc) {
  std::string cause;
  if (t.upload.readErr) {
    cause = t.upload.readErr->Message();
  } else if (!t.abortCause.empty()) {
    cause = t.abortCause;
  } else if (rc == CURLE_COULDNT_RESOLVE_HOST) {
    cause = strfmt::Sprintf("lookup %s: no such host", hop.url.Hostname());
  } else if (rc == CURLE_FILESIZE_EXCEEDED) {
    cause = "invalid reply: its Content-Length is not a valid size";
  } else if (rc == CURLE_OPERATION_TIMEDOUT && t.deadline) {
    cause = overallCause(t);
  } else if (t.errbuf[0] != '\0') {
    cause = TrimSpace(t.errbuf);
  } else {
    cause = t.api->easy_strerror(rc);
  }
  // The transport reaches the proxy first: when that fails, or the proxy
  // refuses the tunnel, the message says which proxy it was.
  if (!t.proxy.empty() && (rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT ||
                           rc == CURLE_PROXY || cause.starts_with("CONNECT tunnel failed"))) {
    cause = strfmt::Sprintf("proxy %s: %s", ProxyShown(t.proxy), cause);
  }
  return cause;
}

// What Send returns after this hop, or nothing when the hop was a redirect
// to follow.
std::optional<SendResult> sortOutcome(const SendContext& s, const Hop& hop, const Transfer& t,
                                      CURLcode rc, const std::string& shownURL) {
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.reply.stoppedByUs)) {
    if (t.reply.sinkErr) return SendResult{t.reply.current, t.reply.sinkErr};
    const std::string cause = transportCause(t, hop, rc);
    std::optional<Response> response;
    if (t.reply.delivered) response = t.reply.current;
    return SendResult{std::move(response), Error(failure(s.op, shownURL, cause))};
  }
  if (!t.reply.willFollow) {
    if (!t.reply.delivered) {
      // The transfer ended without a reply header block.
      return SendResult{
          std::nullopt,
          Error(failure(s.op, shownURL, "server closed the connection without a reply"))};
    }
    return SendResult{t.reply.current, std::nullopt};
  }
  return std::nullopt;
}

// Turns the hop that was redirected into the next one, or says why the
// Send stops here.
std::optional<std::string> followRedirect(const SendContext& s, int redirects, const Transfer& t,
                                          Hop& hop) {
  if (redirects >= s.client.MaxRedirects)
    return strfmt::Sprintf("stopped after %d redirects", s.client.MaxRedirects);
  char* target = nullptr;
  s.api->easy_getinfo(t.handle, CURLINFO_REDIRECT_URL, &target);
  if (target == nullptr || *target == '\0') return "failed to parse Location header";
  Result<URL> next = URL::Parse(target);
  if (!next) return "failed to parse Location header: " + next.Err().Message();

  if (s.client.SameOriginRedirectsOnly && !sameOrigin(s.named, *next)) {
    return strfmt::Sprintf("refused to follow the redirect to %s, which is another origin",
                           displayURL(*next));
  }

  const int code = t.reply.current.StatusCode;
  if ((code == 301 || code == 302 || code == 303) && hop.method != "GET" && hop.method != "HEAD") {
    hop.method = "GET";
  }
  if (code == 301 || code == 302 || code == 303) hop.body = std::monostate{};
  // Rebuilt from the request each time, so a chain that returns to the
  // named host carries the credentials again there and only there.
  hop.header = s.request.Header;
  if (!mayCarryCredentials(s.named, *next)) {
    std::erase_if(hop.header, [](const auto& entry) { return isCredentialHeader(entry.first); });
  }
  hop.url = std::move(*next);
  return std::nullopt;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  for (unsigned char c : name) {
    if (!isTokenByte(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& ch : out) {
    ch = upper ? ascii::Upper(ch) : ascii::Lower(ch);
    upper = ch == '-';
  }
  return out;
}

std::string HeaderGet(const Header& header, std::string_view name) {
  auto it = header.find(CanonicalHeaderKey(name));
  if (it == header.end() || it->second.empty()) return "";
  return it->second.front();
}

HTTPClient HTTPClient::Default() {
  return HTTPClient{};
}

HTTPClient HTTPClient::Service() {
  HTTPClient c;
  c.ResponseHeaderTimeout = Duration(10000);
  // Behind a proxy the service is reachable only through it, like the token
  // service: every client takes its proxy from the environment.
  c.ProxyMode = Proxy::FromEnvironment;
  return c;
}

HTTPClient HTTPClient::WithTimeout(Duration timeout) {
  HTTPClient c;
  c.Timeout = timeout;
  return c;
}

MaybeError TransportAvailable() {
  Result<const CurlAPI*> api = LoadCurl();
  if (!api) return api.Err();
  return std::nullopt;
}

SendResult HTTPClient::Send(const HTTPRequest& request, const BodyRouter& route) const {
  const std::string op = methodWord(request.Method);
  const auto fail = [&](const std::string& shownURL, const std::string& cause) {
    return SendResult{std::nullopt, Error(failure(op, shownURL, cause))};
  };

  Result<URL> named = URL::Parse(request.URL);
  if (!named) return SendResult{std::nullopt, named.Err()};
  const std::string shown = displayURL(*named);
  if (std::optional<std::string> cause = invalidRequest(request)) return fail(shown, *cause);

  Result<const CurlAPI*> loaded = LoadCurl();
  if (!loaded) return fail(shown, loaded.Err().Message());
  Easy easy(*loaded);
  if (easy.get() == nullptr) return fail(shown, "cannot create a transfer");

  std::optional<Clock::time_point> deadline;
  if (Timeout.count() > 0) deadline = Clock::now() + Timeout;
  const SendContext s{.client = *this,
                      .request = request,
                      .route = route,
                      .api = *loaded,
                      .easy = easy,
                      .op = op,
                      .named = *named,
                      .deadline = deadline,
                      .certFile = GetEnv("SSL_CERT_FILE"),
                      .certDir = GetEnv("SSL_CERT_DIR")};

  Hop hop{request.Method, *named, request.Header, request.Body};
  for (int redirects = 0;; ++redirects) {
    const std::string hopShown = displayURL(hop.url);
    if (std::optional<std::string> cause = unreachableURL(hop.url)) return fail(hopShown, *cause);

    Transfer t;
    setUpHop(s, hop, t);
    const CURLcode rc = performHop(t, hopShown);
    if (std::optional<SendResult> done = sortOutcome(s, hop, t, rc, hopShown))
      return std::move(*done);
    if (std::optional<std::string> cause = followRedirect(s, redirects, t, hop))
      return fail(hopShown, *cause);
  }
}

}  // namespace nbsdk::rest
