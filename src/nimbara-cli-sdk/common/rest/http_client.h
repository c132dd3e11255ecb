#pragma once

// The HTTP client under the REST layer: a small value that says how to send
// (time-outs, proxy), and a Send that carries one request, follows
// redirects and streams the final reply's body into a sink the caller picks
// once the status is known.
//
// The transport library is loaded on the first Send, not at process start:
// most runs of the plug-in make no request and must not pay for loading it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/common/rest/io.h"

namespace nbsdk::rest {

// Header name (canonical form) to its values in the order added.
using Header = std::map<std::string, std::vector<std::string>>;

// "content-type" -> "Content-Type": the first letter and every letter after a
// hyphen upper case, the rest lower case. A name with a byte that no header
// name may hold is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

// The first value of a header, or empty.
std::string HeaderGet(const Header& header, std::string_view name);

// A request ready to send.
struct HTTPRequest {
  std::string Method;
  std::string URL;
  nbsdk::rest::Header Header;
  // No body, a body known in full, or a caller's stream of unknown length.
  std::variant<std::monostate, std::string, std::shared_ptr<Reader>> Body;
};

struct Response {
  int StatusCode = 0;
  std::string Status;  // "200 OK"; the code alone when the server gave no reason
  std::string Proto;   // "HTTP/1.1"
  nbsdk::rest::Header Header;
  std::string URL;  // where the reply came from, after redirects
};

// Picks where the final reply's body goes once its status and headers are
// known. nullptr means the body is not wanted: the transfer stops there.
using BodyRouter = std::function<Writer*(const Response&)>;

// Either no response and the error, or the response and the error (if any)
// met while its body was copied.
struct SendResult {
  std::optional<Response> response;
  MaybeError err;
};

struct HTTPClient {
  using Duration = std::chrono::milliseconds;

  enum class Proxy {
    None,             // proxy variables are ignored
    FromEnvironment,  // HTTPS_PROXY, HTTP_PROXY, NO_PROXY in either case
  };

  Duration DialTimeout{30000};
  Duration KeepAlive{30000};
  Duration TLSHandshakeTimeout{10000};
  Duration ResponseHeaderTimeout{0};  // after the request was written; 0 = none
  Duration ExpectContinueTimeout{1000};
  Duration Timeout{0};  // the whole exchange, redirects and body included; 0 = none
  // Once connected, the longest wait for the next byte either way; 0 = none.
  // A reply that stops halfway must not hold the command for ever, while a
  // large one may take as long as it needs as long as bytes keep coming.
  Duration IdleTimeout{30000};
  Proxy ProxyMode = Proxy::FromEnvironment;
  int MaxRedirects = 10;
  // When set, a redirect to another scheme, host or port ends the Send with
  // an error naming it: for requests whose body is a credential, which must
  // not be sent again elsewhere.
  bool SameOriginRedirectsOnly = false;

  // Proxy from the environment, no overall limit.
  static HTTPClient Default();
  // The service API's transport: proxy from the environment, a 10 s limit
  // on the reply headers, no overall limit.
  static HTTPClient Service();
  // The default client with an overall limit.
  static HTTPClient WithTimeout(Duration timeout);

  // Sends the request. Redirects are followed like a browser does; the
  // credential headers (Authorization, X-Auth-*) go only to the host the
  // request named. A transport error reads `Get "URL": cause`. A reply
  // whose Content-Length is not a size that fits is refused rather than read
  // until the connection ends.
  SendResult Send(const HTTPRequest& request, const BodyRouter& route) const;
};

// Whether the transport library can be loaded; the error says why not.
MaybeError TransportAvailable();

}  // namespace nbsdk::rest
