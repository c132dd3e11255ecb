/*
 * Decides which proxy, if any, a request takes, from variables read through the lookup it is
 * given. The scheme picks the variable; after that a loopback host or a match in the NO_PROXY list
 * still turns the answer into a direct connection. Host names and list entries are put in lower
 * case before they meet, because the comparisons are exact. Nothing is cached here, so the lookup
 * is asked again on each call. A separate text routine shortens a proxy URL for messages.
 */
#include "nimbara-cli-sdk/common/rest/proxy.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>

#include "nimbara-cli-sdk/common/ascii/ascii.h"
#include "nimbara-cli-sdk/common/envvars/envvars.h"

namespace nbsdk::rest {
namespace {

using ascii::Lower;
using ascii::TrimSpace;

// A variable set to the empty string counts as unset, so the lower-case name is then tried.
std::string envAny(const EnvLookup& env, const char* upper, const char* lowerName) {
  std::string v = env(upper);
  return v.empty() ? env(lowerName) : v;
}

std::optional<std::uint32_t> parseIPv4(std::string_view s) {
  std::uint32_t ip = 0;
  int parts = 0;
  while (parts < 4) {
    std::size_t i = 0;
    unsigned value = 0;
    // Stops after four digits, enough to tell that a part is too long, so value cannot overflow.
    while (i < s.size() && i < 4 && std::isdigit(static_cast<unsigned char>(s[i]))) {
      value = value * 10 + static_cast<unsigned>(s[i] - '0');
      ++i;
    }
    if (i == 0 || i > 3 || value > 255) return std::nullopt;
    ip = (ip << 8) | value;
    ++parts;
    s.remove_prefix(i);
    if (parts < 4) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return std::nullopt;
  return ip;
}

// The prefix length of an IPv4 network: decimal digits only, 0 to 32. Read
// whole, so that a length too large for any integer type matches nothing,
// rather than being cut down to one that does, differently where `long` is
// 32 or 64 bits wide.
std::optional<int> prefixLength(std::string_view s) {
  // Two digits hold every valid length, so 024 is refused as well as 100.
  if (s.empty() || s.size() > 2) return std::nullopt;
  int bits = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    bits = bits * 10 + (c - '0');
  }
  if (bits > 32) return std::nullopt;
  return bits;
}

bool isLoopback(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  std::optional<std::uint32_t> ip = parseIPv4(host);
  return ip && (*ip >> 24) == 127;
}

// Splits "host:port" and "[v6]:port"; a bare IPv6 address has no port.
void splitHostPort(std::string_view entry, std::string& host, std::string& port) {
  if (entry.starts_with('[')) {
    const std::size_t close = entry.find(']');
    // "[::1]:8080" gives host ::1 and port 8080. Without a closing bracket the rest of the entry
    // is the host, and port is left as it was.
    host = std::string(entry.substr(1, close == std::string_view::npos ? entry.npos : close - 1));
    if (close != std::string_view::npos && entry.substr(close + 1).starts_with(':')) {
      port = std::string(entry.substr(close + 2));
    }
    return;
  }
  const std::size_t colon = entry.find(':');
  if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    host = std::string(entry.substr(0, colon));
    port = std::string(entry.substr(colon + 1));
  } else {
    host = std::string(entry);
  }
}

// Walks the comma-separated list and stops at the first entry that matches. The caller passes host
// in lower case and port already filled in.
bool matchesNoProxy(std::string_view noProxy, const std::string& host, const std::string& port) {
  const std::optional<std::uint32_t> hostIP = parseIPv4(host);
  while (!noProxy.empty()) {
    const std::size_t comma = noProxy.find(',');
    const std::string entry = Lower(TrimSpace(noProxy.substr(0, comma)));
    noProxy = comma == std::string_view::npos ? std::string_view{} : noProxy.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;

    if (const std::size_t slash = entry.find('/'); slash != std::string::npos) {
      const std::optional<std::uint32_t> net = parseIPv4(std::string_view(entry).substr(0, slash));
      const std::optional<int> bits = prefixLength(std::string_view(entry).substr(slash + 1));
      if (net && hostIP && bits) {
        const std::uint32_t mask = *bits == 0 ? 0 : ~std::uint32_t{0} << (32 - *bits);
        if ((*net & mask) == (*hostIP & mask)) return true;
      }
      continue;
    }

    std::string entryHost, entryPort;
    splitHostPort(entry, entryHost, entryPort);
    if (!entryPort.empty() && entryPort != port) continue;
    if (parseIPv4(entryHost) || entryHost.find(':') != std::string::npos) {
      // Addresses match only whole and as text; the suffix rule below is for names.
      if (entryHost == host) return true;
      continue;
    }
    // "example.com" covers the domain and its subdomains; ".example.com" and
    // "*.example.com" only the subdomains.
    if (entryHost.starts_with("*.")) entryHost.erase(0, 1);
    const bool matchDomainItself = !entryHost.starts_with('.');
    // The leading dot keeps the match on a label boundary: example.com covers api.example.com but
    // not badexample.com.
    const std::string suffix = matchDomainItself ? "." + entryHost : entryHost;
    if (host.ends_with(suffix) || (matchDomainItself && host == entryHost)) return true;
  }
  return false;
}

}  // namespace

std::string GetEnv(const char* name) {
  return envvars::Get(name);
}

std::string ProxyFromEnvironment(const URL& target, const EnvLookup& env) {
  const std::string scheme = Lower(target.Scheme);
  std::string proxy;
  if (scheme == "https") {
    proxy = envAny(env, "HTTPS_PROXY", "https_proxy");
  } else if (scheme == "http") {
    // A CGI program receives the client's "Proxy:" header as HTTP_PROXY.
    if (env("REQUEST_METHOD").empty()) proxy = envAny(env, "HTTP_PROXY", "http_proxy");
  }
  // ALL_PROXY serves either scheme when that scheme has none of its own.
  if (proxy.empty() && (scheme == "https" || scheme == "http"))
    proxy = envAny(env, "ALL_PROXY", "all_proxy");
  if (proxy.empty()) return "";

  const std::string host = Lower(target.Hostname());
  std::string port = target.Port();
  // With the default filled in, an entry such as example.com:443 also matches an https URL that
  // names no port.
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  if (isLoopback(host)) return "";
  if (matchesNoProxy(envAny(env, "NO_PROXY", "no_proxy"), host, port)) return "";

  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  return proxy;
}

std::string ProxyShown(std::string_view proxy) {
  std::string_view rest = proxy;
  std::string scheme;
  if (const std::size_t sep = rest.find("://"); sep != std::string_view::npos) {
    scheme = std::string(rest.substr(0, sep + 3));
    rest.remove_prefix(sep + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Credentials go up to the last '@' of the authority.
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
    rest.remove_prefix(at + 1);
  return scheme + std::string(rest);
}

}  // namespace nbsdk::rest
