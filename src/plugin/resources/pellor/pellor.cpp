/*
 * Sends service requests with the user's tokens and reduces each reply to nothing or one error.
 * makeRequest drives the flow: checkTokens refreshes what has expired and writes the new tokens
 * into the endpoint, then newRequest and the redactor read them from there, so that order must
 * stay. Texts from the transport and the service are redacted before they reach the trace or an
 * error. The functions at the end build URLs: ParseURL joins and cleans paths, and PathSegment
 * encodes a single name.
 */
#include "plugin/resources/pellor/pellor.h"

#include <algorithm>

#include "lib/claims.h"
#include "lib/error_response.h"
#include "nimbara-cli-sdk/common/rest/url.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/common/timing/timing.h"
#include "nimbara-cli-sdk/nimbara/trace/trace.h"
#include "plugin/resources/configuration/configuration.h"
#include "plugin/resources/pellor/redact.h"

namespace kelvane::resources::pellor {
namespace {

using nbsdk::strfmt::Sprintf;

constexpr const char* kLoginExpired =
    "Login token is expired. Please update tokens using 'nb login' and try again";

// Calling an empty std::function throws, so the system clock stands in when no clock is set.
int64_t nowOf(const PellorEndpoint& e) {
  return e.Now ? e.Now() : nbsdk::timing::UnixSeconds();
}

// A token issued by the server's clock may carry an "iat" a little ahead of
// ours; the service accepts it once that moment has passed here too.
void settle(const PellorEndpoint& e) {
  nbsdk::trace::Logger().Printf("Sleeping for a moment to allow token issue time to become valid");
  if (e.Sleep) {
    e.Sleep(std::chrono::seconds(1));
  } else {
    nbsdk::timing::SleepFor(std::chrono::seconds(1));
  }
}

// Any objection that Valid raises counts as expired here, whatever its reason, and so leads to a
// refresh.
bool expired(const lib::RegisteredClaims& claims, int64_t now) {
  return claims.Valid(now).has_value();
}

// Go-style path cleaning: the shortest equivalent path, "" counting as ".".
std::string cleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The bound is inclusive so that the empty part after a trailing slash is visited too; start
  // then becomes size + 1 and ends the loop. "/a//b/../c/" collects a and b, drops b at "..", adds
  // c and gives "/a/c".
  while (start <= p.size()) {
    std::size_t slash = p.find('/', start);
    if (slash == std::string_view::npos) slash = p.size();
    const std::string_view part = p.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the name before it. With nothing to cancel, a relative path keeps it, so
      // "../../a" stays as it is, while a rooted one drops it, so "/../a" becomes "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string joinPath(const std::string& a, const std::string& b) {
  // Two empty halves stay empty; cleanPath would turn them into ".".
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return cleanPath(b);
  if (b.empty()) return cleanPath(a);
  return cleanPath(a + "/" + b);
}

// A URL as the trace and error texts may show it: without a password.
std::string displayURL(const std::string& raw) {
  nbsdk::Result<nbsdk::rest::URL> u = nbsdk::rest::URL::Parse(raw);
  if (!u || !u->HasUserInfo) return raw;
  // Only what follows the first colon is hidden: "ann:pw" becomes "ann:***". User info without a
  // colon has no password, so the text is returned unchanged.
  const std::size_t colon = u->UserInfo.find(':');
  if (colon == std::string::npos) return raw;
  u->UserInfo = u->UserInfo.substr(0, colon) + ":***";
  return u->String();
}

std::string describeResponse(const std::optional<nbsdk::rest::Response>& r) {
  if (!r) return "<nil>";
  return Sprintf("%s %s from %s", r->Proto, r->Status, displayURL(r->URL));
}

}  // namespace

PellorEndpoint GetPellorEndpoint(nbsdk::plugin::PluginContext& context,
                                 const std::string& ferraneUsername,
                                 const std::string& ferraneAPIKey) {
  PellorEndpoint e;
  e.AccessToken = context.IAMToken();
  e.BaseURL = configuration::GetPellorAPIBaseURL(context.PluginConfig());
  e.AccountID = context.AccountID();
  e.OrgID = context.CurrentOrg().GUID;
  e.SpaceID = context.CurrentSpace().GUID;
  e.RefreshToken = context.IAMRefreshToken();
  e.UAAToken = context.UAAToken();
  e.FerraneUsername = ferraneUsername;
  e.FerraneAPIKey = ferraneAPIKey;
  // The endpoint only borrows the context, which must outlive it: the token checks read and
  // refresh through this pointer.
  e.Context = &context;
  return e;
}

std::vector<std::string> PellorEndpoint::secrets() const {
  return {AccessToken, UAAToken, RefreshToken, FerraneAPIKey};
}

nbsdk::rest::Request PellorEndpoint::newRequest(const std::string& method, const std::string& path,
                                                const std::optional<std::string>& body) const {
  nbsdk::rest::Request request(method, Sprintf("%s%s", BaseURL, path));
  request.Set("Authorization", AccessToken);
  request.Set("X-Auth-UAA-Token", UAAToken);
  request.Set("X-Auth-Refresh-Token", RefreshToken);
  request.Set("X-Auth-Resource-Org", OrgID);
  request.Set("X-Auth-Resource-Space", SpaceID);
  request.Set("X-Auth-Resource-Account", AccountID);
  request.Set("Accept", "application/json");
  request.Set("Content-Type", "application/json");
  if (!FerraneUsername.empty()) request.Set("X-Auth-Ferrane-Username", FerraneUsername);
  if (!FerraneAPIKey.empty()) request.Set("X-Auth-Ferrane-APIKey", FerraneAPIKey);
  // The text is sent as it is: the records render their own JSON because
  // their key order is part of the wire format.
  if (body) request.Body(*body);
  return request;
}

nbsdk::MaybeError PellorEndpoint::checkTokens() {
  nbsdk::trace::Printer& log = nbsdk::trace::Logger();
  log.Printf("Validating UAA token locally");
  if (Context != nullptr) {
    // The context's token is judged, not the copy in this object. One that does not parse or
    // verify is not refreshed here; the request goes ahead with the UAAToken already held.
    nbsdk::Result<lib::UAAClaims> claims = lib::ParseAndVerifySignature(Context->UAAToken());
    if (claims && expired(claims->Registered, nowOf(*this))) {
      log.Printf("The UAA token is expired, attempting to refresh");
      nbsdk::Result<std::string> fresh = Context->RefreshUAAToken();
      if (!fresh) {
        log.Printf("Failed to refresh UAA token");
        return nbsdk::Error(kLoginExpired);
      }
      log.Printf("Updated UAA token successfully");
      // newRequest and secrets read this field, so without the assignment the request would still
      // carry the expired token.
      UAAToken = *fresh;
      settle(*this);
    }
  }

  return checkIAMToken();
}

nbsdk::MaybeError PellorEndpoint::checkIAMToken(nbsdk::MaybeError* refreshError,
                                                std::optional<lib::RegisteredClaims>* claimsOut) {
  nbsdk::trace::Printer& log = nbsdk::trace::Logger();
  log.Printf("Validating IAM token locally");
  // Cleared first, so that a failed refresh, which returns early, leaves no claims from an earlier
  // call behind.
  if (claimsOut) claimsOut->reset();
  if (Context != nullptr) {
    nbsdk::Result<lib::RegisteredClaims> claims = lib::parseJWTToken(Context->IAMToken());
    if (claims && expired(*claims, nowOf(*this))) {
      log.Printf("The IAM token is expired, attempting to refresh");
      nbsdk::Result<std::string> fresh = Context->RefreshIAMToken();
      if (!fresh) {
        log.Printf("Failed to refresh IAM token");
        if (refreshError) *refreshError = fresh.Err();
        return nbsdk::Error(kLoginExpired);
      }
      log.Printf("Updated IAM token successfully");
      AccessToken = *fresh;
      // Only a caller that asked pays for reading the new token.
      if (claimsOut) claims = lib::parseJWTToken(AccessToken);
      settle(*this);
    }
    if (claimsOut && claims) *claimsOut = std::move(*claims);
  }
  return std::nullopt;
}

nbsdk::MaybeError PellorEndpoint::makeRequest(const std::string& method, const std::string& path,
                                              const std::optional<std::string>& body,
                                              const nbsdk::rest::Target& result,
                                              const std::function<nbsdk::MaybeError()>& finish) {
  nbsdk::trace::Printer& log = nbsdk::trace::Logger();
  if (nbsdk::MaybeError err = checkTokens()) return err;

  nbsdk::rest::Request request = newRequest(method, path, body);
  // Built after checkTokens, so it looks for the tokens that this request carries, including any
  // just renewed.
  const Redactor redact(secrets());
  log.Printf("UAA, IAM token's are valid, preparing to make request: %v",
             redact(request.method + " " + displayURL(request.rawUrl)));

  nbsdk::rest::Client client{nbsdk::rest::HTTPClient::Service(), {}};
  client.HTTPClient->IdleTimeout = IdleTimeout;
  lib::ErrorResponse failure;
  nbsdk::rest::DoResult done = client.Do(request, result, nbsdk::rest::Target::JSON(failure));
  // finish runs only after a 2xx reply that arrived and decoded without error, so it never
  // completes a broken stream. Its error is stored in done.err and takes the same path below as a
  // decoding error.
  if (finish && done.response && !done.err && done.response->StatusCode >= 200 &&
      done.response->StatusCode <= 299)
    done.err = finish();

  const std::string shownResponse = describeResponse(done.response);
  const std::string shownError = done.err ? redact(done.err->Message()) : "<nil>";
  log.Printf("%v", shownResponse);
  log.Printf("%v", shownError);
  log.Printf("%v", redact(failure.JSON()));

  if (!done.response) {
    // A failed name lookup is recognised by the wording of the message and gets advice about the
    // connection. Other transport errors keep their kind, with the text redacted.
    if (done.err && done.err->Message().find("no such host") != std::string::npos) {
      nbsdk::Result<std::string> url = ParseURL(BaseURL, path);
      return nbsdk::Error(Sprintf("unable to connect to %s, please check your Internet Connection",
                                  url ? redact(displayURL(*url)) : std::string()));
    }
    if (done.err) return nbsdk::Error(shownError, done.err->Kind());
    return nbsdk::Error("No response");
  }

  const int status = done.response->StatusCode;
  // The request id decides whether the reply is a service error: if one was decoded, the call
  // fails with that record whatever the status. Without it the status decides: 200 succeeds unless
  // decoding failed, and 404 gives "Received unexpected response code: 404".
  if (failure.ReqID.empty()) {
    if (status < 300) {
      if (done.err) {
        log.Printf("Request failed with error: %s, %v", shownError, shownResponse);
        return nbsdk::Error(shownError, done.err->Kind());
      }
      log.Printf("Request success: %v", shownResponse);
      return std::nullopt;
    }
    log.Printf("Request responded with unexpected return code %d: %v", status, shownResponse);
    return nbsdk::Error(Sprintf("Received unexpected response code: %d", status));
  }

  log.Printf("Request failed with response: %v", shownResponse);
  // A reply that echoes a credential must not carry it on into the error.
  failure.ReqID = redact(failure.ReqID);
  if (failure.userError) {
    failure.userError->ID = redact(failure.userError->ID);
    failure.userError->Err = redact(failure.userError->Err);
    failure.userError->Type = redact(failure.userError->Type);
  }
  // The caller receives the whole redacted record as compact JSON, so the request id stays in the
  // error text.
  nbsdk::Result<std::string> text = PrintJSON(failure);
  if (!text) {
    log.Printf("Could not unmarshal JSON: %v", failure.JSON());
    return nbsdk::Error(Sprintf("Request failed with response: %v", shownResponse));
  }
  return nbsdk::Error(*text);
}

nbsdk::Result<std::string> ParseURL(const std::string& base, const std::string& path) {
  nbsdk::Result<nbsdk::rest::URL> u = nbsdk::rest::URL::Parse(base);
  if (!u) return u.Err();
  u->Path = joinPath(u->Path, path);
  // The cleaned path can be relative: an empty base path joined with "a/b" gives "a/b". Without
  // the added slash it would run into the host name.
  if (u->HasAuthority && !u->Path.empty() && u->Path.front() != '/') u->Path = "/" + u->Path;
  return u->String();
}

std::string PathSegment(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  // "." and ".." are unreserved, yet as a whole segment they would step
  // through the path; their dots are escaped so they stay a name.
  const bool dots = value == "." || value == "..";
  std::string out;
  out.reserve(value.size());
  // The byte is read as unsigned because a negative char would index outside kHex once shifted.
  for (unsigned char c : value) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Bytes outside this list are escaped, among them "/", "?", "#" and "%" itself, so "a/b?"
    // becomes "a%2Fb%3F" and ".." becomes "%2E%2E".
    const bool keep =
        !dots && (alnum || std::string_view("-_.~$&+,:;=@").find(static_cast<char>(c)) !=
                               std::string_view::npos);
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits come first, then the low four: "/" is 0x2F and gives "2" and "F".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace kelvane::resources::pellor
