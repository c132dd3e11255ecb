/*
 * Reads the command line into an options record and holds the help text. Options that take a value
 * are looked up in a table of setters, each of which writes one field or reports an error as text,
 * while plain flags are handled in the loop itself. The first error ends parsing and is returned
 * in place of the record. Checks that involve more than one option, and the fallback for the
 * version, wait until all arguments have been read, so options may come in any order.
 */
#include "sim/options.h"

#include <charconv>
#include <functional>
#include <map>

namespace kelvane::sim {
namespace {

bool parseInt(const std::string& text, int low, int high, int& out) {
  int v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a number that fits an int: "12x", "+5" and "99999999999" all fail.
  // `out` is written only on success, so a refused value leaves the field as it was.
  if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return false;
  if (v < low || v > high) return false;
  out = v;
  return true;
}

}  // namespace

std::string DefaultLatestVersion() {
  // The macro has to be supplied by the build as a string.
  return KLSIM_DEFAULT_LATEST_VERSION;
}

std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args) {
  Options o;
  using Setter = std::function<std::string(const std::string&)>;  // error text or empty
  // The setter keeps a reference to a field of `o` and copies the limits, so it must not outlive
  // `o`. A port of 70000 gives "--port must be a whole number from 0 to 65535, not '70000'".
  auto integer = [](int& field, int low, int high, const char* what) {
    return [&field, low, high, what](const std::string& v) -> std::string {
      if (parseInt(v, low, high, field)) return "";
      return std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
             std::to_string(high) + ", not '" + v + "'";
    };
  };
  auto text = [](std::string& field) {
    // Takes any text and never fails; an empty value is accepted too.
    return [&field](const std::string& v) -> std::string {
      field = v;
      return "";
    };
  };
  // `parse` is either of the two rule parsers, which return the same variant. Both options append
  // to the same list, so failures and drops stay in command-line order, and repeating an option
  // adds a rule where other options overwrite their value.
  auto fault = [&o](auto parse) {
    return [&o, parse](const std::string& v) -> std::string {
      auto rule = parse(v);
      if (auto* e = std::get_if<std::string>(&rule)) return *e;
      o.faults.push_back(std::get<FaultRule>(std::move(rule)));
      return "";
    };
  };
  // The limits include both ends. Lifetimes start at 1 second and go up to 315360000, which is
  // 3650 days; the port, latency and deploy delay also allow 0.
  const std::map<std::string, Setter> valued = {
      {"--port", integer(o.port, 0, 65535, "--port")},
      {"--tls-cert", text(o.tlsCert)},
      {"--tls-key", text(o.tlsKey)},
      {"--token-lifetime", integer(o.tokenLifetime, 1, 315360000, "--token-lifetime")},
      {"--refresh-token-lifetime",
       integer(o.refreshTokenLifetime, 1, 315360000, "--refresh-token-lifetime")},
      {"--latest-version", text(o.latestVersion)},
      {"--seed", text(o.seedFile)},
      {"--latency-ms", integer(o.latencyMs, 0, 600000, "--latency-ms")},
      {"--deploy-delay", integer(o.deployDelay, 0, 86400, "--deploy-delay")},
      {"--iam-client-id", text(o.iamClientID)},
      {"--iam-client-secret", text(o.iamClientSecret)},
      {"--fail", fault(ParseFailRule)},
      {"--drop", fault(ParseDropRule)},
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Parsing goes on after a flag, so "--help --bogus" is still reported as an error.
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      continue;
    }
    if (arg == "--print-seed") {
      o.printSeed = true;
      continue;
    }
    // Flags match only as whole words: "--help=1" is not caught by these tests and ends as an
    // unknown option, because the table does not list it.
    if (arg == "--rotate-refresh-tokens") {
      o.rotateRefreshTokens = true;
      continue;
    }
    // Only the first "=" separates name and value, so "--fail=/a:1:200:x=y" keeps "x=y" as its
    // body. Without one, eq is npos and substr returns the whole argument as the name.
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    auto it = valued.find(name);
    if (it == valued.end()) return "unknown option '" + arg + "'";
    std::string value;
    // The "=" form is the one that can carry an empty value without a separate empty argument:
    // "--iam-client-secret=" sets an empty secret.
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The following argument is taken whatever it looks like, and the increment keeps the loop
      // from reading it again. "--seed --help" thus names a seed file called "--help" and shows no
      // help.
      value = args[++i];
    } else {
      return "option " + name + " needs a value";
    }
    if (std::string e = it->second(value); !e.empty()) {
      // The rule parsers do not know which option they serve, so the name is put in front here;
      // the number setters already include it in their message.
      return name == "--fail" || name == "--drop" ? name + ": " + e : e;
    }
  }
  // Either both are empty or neither is. This can only be judged after the loop, because the
  // second of the pair may come last.
  if (o.tlsCert.empty() != o.tlsKey.empty()) {
    return std::string("--tls-cert and --tls-key go together");
  }
  // An empty value given on the command line gets the default as well, just like an option left
  // out.
  if (o.latestVersion.empty()) o.latestVersion = DefaultLatestVersion();
  return o;
}

std::string HelpText() {
  // A raw string, so the quotes and line breaks are printed as they stand; a closing parenthesis
  // directly before a quote would end it early. The defaults and option names are repeated here by
  // hand, so a change to the parser's table has to be made in this text too.
  return R"(Usage: kelvane-sim [options]

Plays the platform's remote services on this machine, so that kelvane can be
tried and tested without the cloud: the service API under /v1, the UAA token
service (/oauth/token), the IAM token service (/oidc/token) and the plug-in
repository listing (/nb/list/kelvane). GET /sim/stats counts the token
refreshes each token service granted and refused. It listens on 127.0.0.1 only. The first
line it prints on standard output is the base URL it serves; it then logs one
line per request on standard error and runs until interrupted (SIGINT or
SIGTERM).

Options:
  --port N                 port to listen on; 0 (the default) picks a free one
  --tls-cert FILE          serve HTTPS with this PEM certificate ...
  --tls-key FILE           ... and this PEM private key (both or neither)
  --token-lifetime S       lifetime of access tokens in seconds (default 3600)
  --refresh-token-lifetime S
                           lifetime of refresh tokens in seconds (default 30 days)
  --rotate-refresh-tokens  accept each refresh token once: a refresh gives a new
                           one and refuses the one it used from then on
  --deploy-delay S         seconds a new cluster stays "deploying", a new worker
                           "provisioning", an acted-on worker in its transient
                           state and a removed cluster or worker "deleting"
                           (default 5; 0 makes them ready, or gone, at once)
  --latest-version V       newest plug-in version the repository listing offers
                           (default: the plug-in this simulator was built with)
  --seed FILE              starting state, a JSON object; each top-level key it
                           has replaces the built-in one (see --print-seed)
  --print-seed             print the built-in starting state and exit
  --iam-client-id ID       OAuth client the IAM token service expects (default nb)
  --iam-client-secret S    its secret (default nbcli, the host CLI's built-in one)
  --latency-ms N           wait N milliseconds before answering each request
  --fail PATH:COUNT:STATUS[:BODY]
                           answer the next COUNT requests to PATH with STATUS
                           and BODY (default: a service error reply); a PATH
                           ending in * matches every path it begins; repeatable
  --drop PATH:COUNT        close the connection of the next COUNT requests to
                           PATH without answering; repeatable
  -h, --help               show this text

Log in with the built-in starting state:
  user        user@example.com
  password    password
  API key     demo-api-key
  passcode    demo-passcode   (one-time passcode grant; it can be reused here)
  account     acc-0001
The UAA token service takes the client "cf" with an empty secret; the IAM token
service takes the client "nb" with the secret "nbcli" unless told otherwise.
Tokens are signed with a key made at start, so they are not accepted by another
run of the simulator: log in again after a restart.

Data centres: ams01 (the free machine type lives here), nyc02, sgp03. Paid
machine types need infrastructure credentials first (POST /v1/credentials with
the X-Auth-Ferrane-Username and X-Auth-Ferrane-APIKey headers). A seed data
centre with "failing": true has no capacity: after the deploy delay its new
clusters are "deploy_failed", its new workers "provision_failed" and its
reloads and reboots "reload_failed" and "reboot_failed".

Cluster masters: a second listener, HTTPS on another free port of 127.0.0.1,
answers for every cluster at its serverURL,
https://127.0.0.1:PORT/clusters/<cluster id>, the part of the Kubernetes API
that "kubectl get nodes" and "kubectl version" use: /version, discovery (/api,
/api/v1, /apis) and the nodes (/api/v1/nodes, /api/v1/nodes/NAME), as a Table
when asked for one. The nodes are the cluster's workers, Ready when their state
is "normal". Requests need the bearer token of the cluster's configuration
bundle (GET /v1/clusters/<cluster>/config) or a current IAM access token of
the cluster's account (401 with a Status otherwise, an expired token too) and
trust the certificate authority the bundle holds; anything else is a 404.

Examples:
  kelvane-sim --port 8700
  kelvane-sim --token-lifetime 30 --deploy-delay 2
  kelvane-sim --fail /v1/clusters:2:503 --drop '/oidc/token:1'
)";
}

}  // namespace kelvane::sim
