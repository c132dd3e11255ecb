#pragma once

// The URL parser and query encoder the request builder needs. Parsing is
// lenient in the way web clients are: it splits a URL into its parts and
// refuses only what cannot be sent (control characters, broken escapes,
// a non-numeric port).

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace nbsdk::rest {

// Query parameter or form field name to its values in the order added.
// Encoding sorts by name, so an ordered map serves both.
using Values = std::map<std::string, std::vector<std::string>>;

struct URL {
  std::string Scheme;  // as written; empty for a relative reference
  std::string Opaque;  // what follows "scheme:" when no "//" or "/" does
  bool HasAuthority = false;
  std::string UserInfo;  // without the "@"
  bool HasUserInfo = false;
  std::string Host;  // host and optional ":port", brackets kept for IPv6
  std::string Path;  // as written (escapes kept)
  std::string RawQuery;
  bool ForceQuery = false;  // a "?" with nothing after it
  std::string Fragment;
  bool HasFragment = false;

  static Result<URL> Parse(std::string_view raw);

  // The host name without port and without IPv6 brackets.
  std::string Hostname() const;
  // The port as written, or empty.
  std::string Port() const;
  // The URL text again, with bytes that cannot appear in a path escaped.
  std::string String() const;
};

// `text` with the password of every URL in it hidden: "scheme://user:pw@host"
// becomes "scheme://user:***@host". The URLs are found in running text, so
// an authority ends at a blank, a control or a quote as well as at its path,
// query or fragment. A URL without a password, and text that holds no URL,
// come back unchanged.
std::string MaskURLPasswords(std::string_view text);

// Percent-encodes for a query component: unreserved bytes stay, a blank
// becomes "+", everything else "%XX".
std::string QueryEscape(std::string_view s);
Result<std::string> QueryUnescape(std::string_view s);

// Parses "a=1&b=2"; a broken escape is an error rather than a silently
// dropped pair.
Result<Values> ParseQuery(std::string_view query);

// The standard encoding: names sorted, each name's values in order, pairs
// joined with "&".
std::string EncodeValues(const Values& values);

}  // namespace nbsdk::rest
