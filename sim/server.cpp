/*
 * Runs two HTTP servers on the loopback address: the main one, plain or TLS, for the service API,
 * token endpoints and plug-in listing, and a TLS one that plays the clusters' masters. Bind must
 * succeed before Serve, which blocks, runs the masters on their own thread and stops them once the
 * main listener ends; Start does both in the background. A main request passes through handle,
 * then serve for latency and faults, then route, which sends "v1" paths to an authenticated route
 * table over the platform state. Both servers share that state, the tokens, the clock and the log.
 */
#include "sim/server.h"

#include <openssl/pem.h>
#include <sys/socket.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>

#include "sim/certificate.h"
#include "sim/connection.h"
#include "sim/json_text.h"
#include "sim/kube_api.h"

namespace kelvane::sim {
namespace {

using ojson = nlohmann::ordered_json;

// Returns -1 for anything but a hexadecimal digit, which percentDecode uses to recognise a
// malformed escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Malformed escapes are copied as they stand: "%2F" becomes "/", but "%zz" and a cut-off "%2"
// remain unchanged. A plus sign means a space only in form bodies, so path segments are decoded
// with `plusIsSpace` off.
std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else if (plusIsSpace && text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// The request target's path as segments, each percent-decoded on its own, so
// that an encoded "/" inside a cluster name stays inside its segment. A
// trailing slash is ignored.
std::vector<std::string> pathSegments(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::vector<std::string> out;
  // A target that does not begin with "/" yields no segments, and route then answers it like "/".
  if (target.empty() || target.front() != '/') return out;
  target.remove_prefix(1);
  // Just one slash is taken off, so "/v1//" still gives "v1" and an empty segment.
  if (!target.empty() && target.back() == '/') target.remove_suffix(1);
  if (target.empty()) return out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = target.find('/', start);
    // In the last segment `slash` is npos; the huge count that results is clipped by substr to the
    // rest of the text.
    out.push_back(percentDecode(target.substr(start, slash - start), false));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

FormFields parseForm(std::string_view body) {
  FormFields out;
  std::size_t start = 0;
  // `start` equals the size after a trailing "&", where substr is still valid and gives an empty
  // pair. The last pass sets `start` to one past the size, which ends the loop.
  while (start <= body.size()) {
    std::size_t amp = body.find('&', start);
    if (amp == std::string_view::npos) amp = body.size();
    const std::string_view pair = body.substr(start, amp - start);
    if (!pair.empty()) {
      // "a=1&b" gives "a" the value "1" and "b" an empty one. Splitting happens before decoding,
      // so an encoded "&" or "=" stays part of its name or value.
      const std::size_t eq = pair.find('=');
      out.emplace(percentDecode(pair.substr(0, eq), true),
                  eq == std::string_view::npos ? "" : percentDecode(pair.substr(eq + 1), true));
    }
    start = amp + 1;
  }
  return out;
}

// Request paths come from the network; the log shows them without control
// characters so that a request cannot forge log lines.
std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would all
    // turn into "?"; with it, UTF-8 text passes unchanged.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

}  // namespace

// The log stream must outlive the simulator, because request handlers write to it. The token
// settings are filled by position, so the default refresh token limit is taken from a fresh
// TokenSettings just to reach the rotation flag behind it.
Simulator::Simulator(const Options& options, const Seed& seed, const Clock& clock,
                     std::ostream& log)
    : options_(options),
      clock_(clock),
      log_(log),
      started_(clock.Now()),
      state_(seed, clock, StateSettings{std::chrono::seconds(options.deployDelay)}),
      tokens_(seed, clock,
              TokenSettings{std::chrono::seconds(options.tokenLifetime),
                            std::chrono::seconds(options.refreshTokenLifetime), options.iamClientID,
                            options.iamClientSecret, TokenSettings{}.maxRefreshTokens,
                            options.rotateRefreshTokens}),
      faults_(options.faults) {
  // Settled once here, so that releaseListing can use the option without repeating the fallback.
  if (options_.latestVersion.empty()) options_.latestVersion = DefaultLatestVersion();
}

// Destroying a thread that is still joinable would terminate the process, so the one made by Start
// has to be joined first.
Simulator::~Simulator() {
  Stop();
}

// Returns an error text, or an empty string on success. Both ports are known afterwards, so the
// base URLs can be given out before Serve is called.
std::string Simulator::Bind() {
  if (options_.tlsCert.empty()) {
    server_ = std::make_unique<httplib::Server>();
  } else {
    auto tls =
        std::make_unique<httplib::SSLServer>(options_.tlsCert.c_str(), options_.tlsKey.c_str());
    if (!tls->is_valid()) {
      return "cannot use the certificate " + options_.tlsCert + " with the key " + options_.tlsKey +
             " (unreadable, not PEM, or not a pair)";
    }
    server_ = std::move(tls);
  }
  // The library's default also sets SO_REUSEPORT, which lets a second
  // simulator bind a port that one is serving and take half its connections,
  // with other state and another signing key. A taken port must be refused.
  server_->set_socket_options([](socket_t sock) {
    // This option lets a restarted simulator take its port again while connections of the previous
    // run linger in TIME_WAIT.
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Bodies above 1 MiB (1048576 bytes) are refused by the library and do not reach the handlers.
  server_->set_payload_max_length(1 << 20);
  server_->set_keep_alive_max_count(1000);
  // A reply goes out in more than one write; without this, each reply on a
  // kept-alive connection waits for the client's delayed acknowledgement.
  server_->set_tcp_nodelay(true);
  // One handler takes every path of the methods registered below, so that unknown paths and wrong
  // methods get the simulator's own error replies from route and not the library's.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);

  // With port 0 the system picks a free port, and `port_` records which one; BaseURL relies on it,
  // since the option itself stays 0.
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ < 0) return "cannot listen on 127.0.0.1";
  } else {
    if (!server_->bind_to_port("127.0.0.1", options_.port)) {
      return "cannot listen on 127.0.0.1:" + std::to_string(options_.port) +
             " (is the port in use?)";
    }
    port_ = options_.port;
  }
  return bindMasters();
}

// Makes a new certificate on each call and publishes it as the CA, so a client has to take the CA
// from the running simulator. The endpoint is handed to the state last, because its URL needs the
// port that was just bound.
std::string Simulator::bindMasters() {
  auto made =
      MakeSelfSignedCertificate("kelvane-sim cluster masters", {"localhost"}, {"127.0.0.1"});
  if (!made) return "cannot make the certificate of the clusters' masters";
  // A memory BIO reads the text in place without copying it, so `made` has to live until the BIOs
  // are freed.
  BIO* certBio =
      BIO_new_mem_buf(made->certificate.data(), static_cast<int>(made->certificate.size()));
  BIO* keyBio = BIO_new_mem_buf(made->privateKey.data(), static_cast<int>(made->privateKey.size()));
  X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
  // The server's context takes references of its own.
  if (cert != nullptr && key != nullptr) masters_ = std::make_unique<httplib::SSLServer>(cert, key);
  // These free functions accept null, so the same four calls clean up whether or not a parsing
  // step failed.
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(certBio);
  BIO_free(keyBio);
  if (!masters_ || !masters_->is_valid()) return "cannot serve TLS for the clusters' masters";

  masters_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  masters_->set_payload_max_length(1 << 20);
  masters_->set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    handleMaster(req, res);
  };
  masters_->Get(".*", handler);
  masters_->Post(".*", handler);
  masters_->Put(".*", handler);
  masters_->Patch(".*", handler);
  masters_->Delete(".*", handler);
  masters_->Options(".*", handler);
  masterPort_ = masters_->bind_to_any_port("127.0.0.1");
  if (masterPort_ < 0) return "cannot listen on 127.0.0.1 for the clusters' masters";
  masterCA_ = made->certificate;
  state_.SetMasterEndpoint(MasterBaseURL(), masterCA_);
  return "";
}

// Blocks until the main listener ends, and returns only after the masters' thread has been joined.
// Bind must have succeeded, as both servers are used without a check.
void Simulator::Serve() {
  masterThread_ = std::thread([this] {
    masters_->listen_after_bind();
    // Set however the listener ends, so that the waits in Start and stopMasters finish even if it
    // never came to run.
    mastersEnded_ = true;
  });
  server_->listen_after_bind();
  stopMasters();
}

void Simulator::stopMasters() {
  // Nothing to do if Serve has not started the thread or it was joined already.
  if (!masterThread_.joinable()) return;
  // A stop asked for before the listener runs would be lost, and the
  // listener would then run for ever.
  while (!masters_->is_running() && !mastersEnded_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  masters_->stop();
  masterThread_.join();
}

// Asks only the main listener to stop; Serve then stops the masters itself before its thread ends
// and the join returns. It may be called before Bind and more than once. If Serve runs on a
// caller's own thread there is nothing to join, and this returns without waiting for it.
void Simulator::Stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

// Returns once the main listener is running, so a client may connect right away, or gives an error
// text.
std::string Simulator::Start() {
  if (std::string error = Bind(); !error.empty()) return error;
  thread_ = std::thread([this] {
    Serve();
    serveEnded_ = true;
  });
  // Polls every millisecond. A masters listener that has already ended does not hold up the wait,
  // as it would never report running.
  while (!server_->is_running() || (!masters_->is_running() && !mastersEnded_)) {
    // If Serve has returned, the main listener will not come up any more, and waiting on would
    // never end.
    if (serveEnded_) {
      thread_.join();
      return "the server stopped before it served";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return "";
}

// Meaningful only after Bind has set `port_`.
std::string Simulator::BaseURL() const {
  return std::string(options_.tlsCert.empty() ? "http" : "https") +
         "://127.0.0.1:" + std::to_string(port_);
}

// The scheme is https even when the main server speaks plain HTTP, since the masters are only ever
// served over TLS.
std::string Simulator::MasterBaseURL() const {
  return "https://127.0.0.1:" + std::to_string(masterPort_);
}

// Takes the cluster from the path and passes the rest on: "/clusters/c1/api/v1/pods" asks for
// cluster "c1" with the segments "api", "v1" and "pods". Configured latency and faults do not
// apply to this server.
void Simulator::handleMaster(const httplib::Request& req, httplib::Response& res) {
  const auto began = std::chrono::steady_clock::now();
  const std::vector<std::string> path = pathSegments(req.target);
  KubeReply reply;
  if (path.size() < 2 || path[0] != "clusters") {
    reply = KubeStatus(404, "NotFound", "the server could not find the requested resource");
  } else {
    const std::string authorization = req.get_header_value("Authorization");
    const std::string_view scheme = "Bearer ";
    // rfind at position 0 can match only at the start, so this is a prefix test. Another scheme,
    // or "bearer" in lower case, leaves the token empty.
    const std::string token =
        authorization.rfind(scheme, 0) == 0 ? authorization.substr(scheme.size()) : "";
    KubeRequest kube{req.method, std::vector<std::string>(path.begin() + 2, path.end()),
                     req.get_header_value("Accept")};
    // The state gets the token in two forms: as the text sent, and as what the token service
    // reports for it as an IAM token.
    reply = KubeAPI(kube, state_.Master(path[1], token, tokens_.CurrentIAMAccount(token)),
                    clock_.Now());
  }
  res.status = reply.status;
  res.set_content(std::move(reply.body), reply.contentType);
  logRequest(req, std::to_string(reply.status), std::chrono::steady_clock::now() - began);
}

void Simulator::handle(const httplib::Request& req, httplib::Response& res) {
  const auto began = std::chrono::steady_clock::now();
  Reply reply;
  if (!serve(req, reply, began)) return;  // dropped, and logged as such
  res.status = reply.status;
  // HTTP allows no body in a 204 reply, so neither content nor a content type is set.
  if (reply.status != 204) res.set_content(std::move(reply.body), reply.contentType);
  logRequest(req, std::to_string(reply.status), std::chrono::steady_clock::now() - began);
}

// Returns false only when the connection was dropped and no reply can be sent. The latency comes
// first and so delays injected faults too; `began` was taken before it, so the logged times
// include it.
bool Simulator::serve(const httplib::Request& req, Reply& reply,
                      std::chrono::steady_clock::time_point began) {
  if (options_.latencyMs > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.latencyMs));
  }
  // Faults are taken before routing, so a request that meets one is not authenticated and changes
  // no platform state.
  if (auto fault = faults_.Take(req.path)) {
    if (fault->drop) {
      // Handed over as a callback because handle logs nothing for a dropped request. If the drop
      // fails, the 503 reply below is sent and logged in the usual way.
      const auto logDrop = [&] {
        logRequest(req, "dropped", std::chrono::steady_clock::now() - began);
      };
      if (DropConnection(req, logDrop)) return false;
      reply = failure({503, "E0503", "General", "The connection could not be dropped."});
    } else if (fault->body) {
      reply.status = fault->status;
      reply.body = *fault->body;
      // Parsed without exceptions, and only to choose the content type: a body of {"a":1} goes out
      // as JSON, while a bare word such as oops goes out as plain text.
      const bool isJSON = !nlohmann::json::parse(reply.body, nullptr, false).is_discarded();
      reply.contentType = isJSON ? "application/json" : "text/plain";
    } else {
      reply = failure({fault->status, "E0500", "General", "Injected failure."});
    }
    return true;
  }
  route(req, reply);
  return true;
}

Simulator::Reply Simulator::failure(const Failure& f) const {
  return {f.status, ErrorReplyJSON(f, NewIncidentID()), "application/json"};
}

void Simulator::route(const httplib::Request& req, Reply& reply) {
  const std::vector<std::string> path = pathSegments(req.target);
  // The sizes are compared first, which keeps std::equal from reading past the end of `want`.
  auto is = [&](std::initializer_list<std::string_view> want) {
    return path.size() == want.size() && std::equal(path.begin(), path.end(), want.begin());
  };
  // On a wrong method this also fills in the refusal, so the caller only has to return.
  auto only = [&](const char* method) {
    if (req.method == method) return true;
    reply = failure(refuse::MethodNotAllowed(req.method, req.path));
    return false;
  };

  if (path.empty()) {
    if (!only("GET")) return;
    reply = {200,
             "kelvane-sim " + BaseURL() +
                 "\nService API: /v1, token services: /oauth/token and /oidc/token, plug-in "
                 "repository: /nb/list/kelvane.\nCluster masters (Kubernetes API): " +
                 MasterBaseURL() +
                 "/clusters/<cluster id>.\nRun kelvane-sim --help for the users and options.\n",
             "text/plain"};
  } else if (is({"oauth", "token"}) || is({"oidc", "token"})) {
    if (!only("POST")) return;
    const std::string type = req.get_header_value("Content-Type");
    // A prefix test, so that "application/x-www-form-urlencoded; charset=utf-8" counts as a form
    // too. With another content type the token services see no fields at all.
    const FormFields form = type.rfind("application/x-www-form-urlencoded", 0) == 0
                                ? parseForm(req.body)
                                : FormFields{};
    const std::string authorization = req.get_header_value("Authorization");
    const TokenReply t =
        path[0] == "oauth" ? tokens_.UAA(authorization, form) : tokens_.IAM(authorization, form);
    reply = {t.status, t.body, "application/json"};
  } else if (is({"sim", "stats"})) {
    if (!only("GET")) return;
    const RefreshCounts counts = tokens_.Refreshes();
    ojson stats;
    stats["uaa"] = {{"refreshes", counts.uaaGranted}, {"refused", counts.uaaRefused}};
    stats["iam"] = {{"refreshes", counts.iamGranted}, {"refused", counts.iamRefused}};
    reply = {200, DumpJSON(stats), "application/json"};
  } else if (is({"nb", "list", "kelvane"})) {
    if (only("GET")) reply = releaseListing();
  } else if (path.size() == 2 && path[1] == "config") {
    // Tested ahead of the "v1" branch: "/v1/config" is answered without authentication, and the
    // route table has no entry for it.
    if (only("GET")) reply = configResource(req, path[0]);
  } else if (path[0] == "v1") {
    serviceAPI(req, path, reply);
  } else {
    reply = failure(refuse::UnknownResource(req.path));
  }
}

Simulator::Reply Simulator::configResource(const httplib::Request& req,
                                           const std::string& version) const {
  // The version is whatever the first segment says, so "/v2/config" gets this reply and not the
  // general one for unknown resources.
  if (version != "v1") {
    ojson e;
    e["errorMessage"] = "The API version '" + version + "' is not supported.";
    e["errorCode"] = 404;
    return {404, DumpJSON(e), "application/json"};
  }
  // The platform's URLs point back at this simulator, as the client reached it.
  const std::string host = req.get_header_value("Host");
  const std::string origin =
      host.empty() ? BaseURL() : (options_.tlsCert.empty() ? "http://" : "https://") + host;
  ojson c;
  c["uaa_url"] = origin;
  c["nimbara_url"] = origin;
  c["uaa_client_id"] = "cf";
  c["uaa_client_secret"] = "";
  c["iam_url"] = origin;
  c["iam_papurl"] = origin + "/pap";
  c["iam_pdpurl"] = origin + "/pdp";
  c["iam_client_id"] = options_.iamClientID;
  // The service knows its IAM secret, but it has no business handing it out.
  c["iam_client_secret"] = "";
  c["env_name"] = "kelvane-sim";
  c["acct_url"] = origin + "/accounts";
  return {200, DumpJSON(c), "application/json"};
}

Simulator::Reply Simulator::releaseListing() const {
  // The last element is what clients take as the latest release.
  ojson list = ojson::array();
  // Left out when the latest version is itself 0.1.0, which would otherwise be listed twice.
  if (options_.latestVersion != "0.1.0") {
    list.push_back({{"version", "0.1.0"}, {"updated", "2024-01-15T09:00:00Z"}});
  }
  // Dated with the start time, so repeated requests get the same listing.
  list.push_back({{"version", options_.latestVersion}, {"updated", FormatRFC3339(started_)}});
  return {200, DumpJSON(list), "application/json"};
}

// Authentication precedes matching, so a caller who fails it gets that failure even for a path
// that does not exist. A new operation needs an entry in the table below and nothing else here.
void Simulator::serviceAPI(const httplib::Request& req, const std::vector<std::string>& path,
                           Reply& reply) {
  const Outcome<Identity> who = tokens_.Authenticate(
      req.get_header_value("Authorization"), req.get_header_value("X-Auth-UAA-Token"),
      req.get_header_value("X-Auth-Resource-Account"));
  if (!who.Ok()) {
    reply = failure(who.Err());
    return;
  }
  // Refers into `who`, and the route lambdas capture it by reference; both last until this method
  // returns, after the route has run.
  const std::string& account = who.Value().account;

  using Params = std::vector<std::string>;
  // The two adapters turn state results into replies: `body` sends JSON text with the given
  // status, `done` an empty 204. Failures pass through untouched and are rendered at the end of
  // the match loop.
  auto body = [](int status, Outcome<std::string> o) -> Outcome<Reply> {
    if (!o.Ok()) return o.Err();
    return Reply{status, std::move(o.Value()), "application/json"};
  };
  auto done = [](MaybeFailure f) -> Outcome<Reply> {
    if (f) return *f;
    return Reply{204, "", "application/json"};
  };
  struct Route {
    const char* method;
    std::vector<std::string_view> pattern;  // "*" takes any one segment
    std::function<Outcome<Reply>(const Params&)> run;
  };
  // Built anew for each request because the lambdas refer to its locals, so the table must not
  // become static. The parameters are what each "*" matched, in order: for
  // "/v1/clusters/c1/workers/w2", p[0] is "c1" and p[1] is "w2".
  const Route routes[] = {
      {"GET", {"clusters"}, [&](const Params&) { return body(200, state_.ListClusters(account)); }},
      {"POST",
       {"clusters"},
       [&](const Params&) { return body(201, state_.CreateCluster(account, req.body)); }},
      {"GET",
       {"clusters", "*"},
       [&](const Params& p) { return body(200, state_.GetCluster(account, p[0])); }},
      {"DELETE",
       {"clusters", "*"},
       [&](const Params& p) { return done(state_.RemoveCluster(account, p[0])); }},
      {"GET",
       {"clusters", "*", "workers"},
       [&](const Params& p) { return body(200, state_.ListWorkers(account, p[0])); }},
      {"POST",
       {"clusters", "*", "workers"},
       [&](const Params& p) { return body(201, state_.AddWorkers(account, p[0], req.body)); }},
      {"PUT",
       {"clusters", "*", "workers", "*"},
       [&](const Params& p) { return done(state_.UpdateWorker(account, p[0], p[1], req.body)); }},
      {"DELETE",
       {"clusters", "*", "workers", "*"},
       [&](const Params& p) { return done(state_.RemoveWorker(account, p[0], p[1])); }},
      {"GET",
       {"workers", "*"},
       [&](const Params& p) { return body(200, state_.GetWorker(account, p[0])); }},
      {"PUT",
       {"clusters", "*", "subnets", "*"},
       [&](const Params& p) { return done(state_.AddSubnet(account, p[0], p[1])); }},
      {"GET",
       {"clusters", "*", "services"},
       [&](const Params& p) { return body(200, state_.ListBindings(account, p[0])); }},
      {"POST",
       {"clusters", "*", "services"},
       [&](const Params& p) { return body(201, state_.BindService(account, p[0], req.body)); }},
      {"GET",
       {"clusters", "*", "webhooks"},
       [&](const Params& p) { return body(200, state_.ListWebhooks(account, p[0])); }},
      {"POST",
       {"clusters", "*", "webhooks"},
       [&](const Params& p) { return body(201, state_.RegisterWebhook(account, p[0], req.body)); }},
      {"GET",
       {"clusters", "*", "config"},
       [&](const Params& p) -> Outcome<Reply> {
         // The bundle is a zip archive, so it builds its own reply where `body` would label it as
         // JSON.
         auto zip = state_.ConfigBundle(account, p[0], who.Value().email);
         if (!zip.Ok()) return zip.Err();
         return Reply{200, std::move(zip.Value()), "application/zip"};
       }},
      {"GET", {"datacenters"}, [&](const Params&) { return body(200, state_.DataCenters()); }},
      {"GET",
       {"datacenters", "*", "machine-types"},
       [&](const Params& p) { return body(200, state_.MachineTypes(p[0])); }},
      {"GET",
       {"datacenters", "*", "vlans"},
       [&](const Params& p) { return body(200, state_.VLANs(p[0])); }},
      {"GET", {"subnets"}, [&](const Params&) { return body(200, state_.Subnets()); }},
      {"POST",
       {"credentials"},
       [&](const Params&) {
         return done(state_.SetCredentials(account, req.get_header_value("X-Auth-Ferrane-Username"),
                                           req.get_header_value("X-Auth-Ferrane-APIKey")));
       }},
      {"DELETE",
       {"credentials"},
       [&](const Params&) {
         state_.UnsetCredentials(account);
         return done(std::nullopt);
       }},
  };

  // Separates a wrong method from an unknown path: PATCH on "/v1/clusters" matches a pattern and
  // is refused for its method, while "/v1/nothing" matches none.
  bool pathKnown = false;
  for (const Route& r : routes) {
    // Patterns leave out the leading "v1", so "/v1/clusters/c1/workers" has four segments and
    // needs a pattern of three. The path is never empty here, so the subtraction cannot wrap.
    if (r.pattern.size() != path.size() - 1) continue;
    Params params;
    bool match = true;
    for (std::size_t i = 0; i < r.pattern.size() && match; ++i) {
      if (r.pattern[i] == "*") {
        params.push_back(path[i + 1]);
      } else {
        match = r.pattern[i] == path[i + 1];
      }
    }
    if (!match) continue;
    pathKnown = true;
    // The search goes on because the same pattern may be listed again with another method.
    if (req.method != r.method) continue;
    Outcome<Reply> result = r.run(params);
    reply = result.Ok() ? std::move(result.Value()) : failure(result.Err());
    return;
  }
  reply = failure(pathKnown ? refuse::MethodNotAllowed(req.method, req.path)
                            : refuse::UnknownResource(req.path));
}

// `took` comes from the steady clock, so a change of the system time cannot distort it; the time
// stamp uses the system clock.
void Simulator::logRequest(const httplib::Request& req, const std::string& outcome,
                           std::chrono::steady_clock::duration took) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  // Handlers log from several threads at once, and localtime would share one static result between
  // them.
  localtime_r(&seconds, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  char line[96];
  // Milliseconds are padded to three digits, so 7 ms after 09:30:00 reads "09:30:00.007".
  std::snprintf(line, sizeof line, "%s.%03d", stamp, static_cast<int>(millis));
  const double ms = std::chrono::duration<double, std::milli>(took).count();
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1fms", ms);

  // Method, path, status and time only: headers and bodies carry tokens and
  // secrets, and never reach the log.
  std::string text = std::string(line) + " " + printable(req.method) + " " + printable(req.path) +
                     " " + outcome + " " + duration + "\n";
  // The line is put together before the lock is taken and written in one piece, so concurrent
  // requests do not mix their text and the lock is held only for the write.
  std::lock_guard<std::mutex> lock(logMu_);
  log_ << text << std::flush;
}

}  // namespace kelvane::sim
