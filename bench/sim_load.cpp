// Load for bench/sim_memory.sh: sends a fixed number of requests to a running
// kelvane-sim over one keep-alive connection, cycling through the kinds of
// request the simulator serves (token grants and refreshes, listings, worker
// actions, cluster create and remove, refusals, the configuration bundle), so
// that every path that could keep per-request state is exercised.
//
// usage: sim_load BASE_URL REQUESTS
//        sim_load BASE_URL --list CLUSTER WORKERS
// The second form times one listing of the cluster's workers instead, checks
// that it holds WORKERS entries and prints the time in milliseconds.
// Exits 1 when a reply is not what that request should get.

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace {

int timeListing(httplib::Client& client, const httplib::Headers& identity,
                const std::string& cluster, std::size_t expected) {
  const auto start = std::chrono::steady_clock::now();
  auto r = client.Get("/v1/clusters/" + cluster + "/workers", identity);
  if (!r || r->status != 200) {
    std::fprintf(stderr, "sim_load: the listing of %s failed\n", cluster.c_str());
    return 1;
  }
  const auto workers = nlohmann::json::parse(r->body, nullptr, false);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!workers.is_array() || workers.size() != expected) {
    std::fprintf(stderr, "sim_load: the listing of %s does not hold %zu workers\n", cluster.c_str(),
                 expected);
    return 1;
  }
  std::printf("%.1f %zu\n", ms, r->body.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool listing = argc == 5 && std::string(argv[2]) == "--list";
  if (argc != 3 && !listing) {
    std::fprintf(stderr,
                 "usage: sim_load BASE_URL REQUESTS\n"
                 "       sim_load BASE_URL --list CLUSTER WORKERS\n");
    return 2;
  }
  httplib::Client client(argv[1]);
  client.set_keep_alive(true);
  // Without it every request that goes out in two writes waits for a delayed
  // acknowledgement, and the run measures the network stack, not the server.
  client.set_tcp_nodelay(true);
  // A large listing takes longer than the library's default read time-out.
  client.set_read_timeout(60, 0);
  const long total = listing ? 0 : std::atol(argv[2]);

  const httplib::Params login = {{"grant_type", "password"}, {"username", "user@example.com"},
                                 {"password", "password"},   {"response_type", "cloud_iam,uaa"},
                                 {"uaa_client_id", "cf"},    {"uaa_client_secret", ""}};
  const httplib::Headers iamClient = {{"Authorization", "Basic bmI6bmJjbGk="}};  // nb:nbcli
  const httplib::Headers uaaClient = {{"Authorization", "Basic Y2Y6"}};          // cf:
  httplib::Headers identity;
  std::string uaaRefresh;
  auto signIn = [&]() {
    auto r = client.Post("/oidc/token", iamClient, login);
    if (!r || r->status != 200) return false;
    const auto j = nlohmann::json::parse(r->body);
    identity = {{"Authorization", "Bearer " + j.at("access_token").get<std::string>()},
                {"X-Auth-UAA-Token", "Bearer " + j.at("uaa_token").get<std::string>()},
                {"X-Auth-Resource-Account", "acc-0001"}};
    uaaRefresh = j.at("uaa_refresh_token").get<std::string>();
    return true;
  };
  if (!signIn()) {
    std::fprintf(stderr, "sim_load: cannot log in at %s\n", argv[1]);
    return 1;
  }
  if (listing) return timeListing(client, identity, argv[3], std::strtoul(argv[4], nullptr, 10));
  const std::string create = R"({"name":"load","machineType":"free","workerNum":3})";
  auto made = client.Post("/v1/clusters", identity, create, "application/json");
  if (!made || (made->status != 201 && made->status != 409)) {
    std::fprintf(stderr, "sim_load: cannot create the load cluster\n");
    return 1;
  }
  auto listed = client.Get("/v1/clusters/load/workers", identity);
  const std::string worker = nlohmann::json::parse(listed->body).at(0).at("id");

  // One request of the cycle; `want` is the status it must get.
  auto send = [&](long i, int& want) -> httplib::Result {
    want = 200;
    switch (i % 12) {
      case 1:
        return client.Post(
            "/oauth/token", uaaClient,
            httplib::Params{{"grant_type", "refresh_token"}, {"refresh_token", uaaRefresh}});
      case 2:
        return client.Get("/v1/clusters", identity);
      case 3:
        return client.Get("/v1/clusters/load/workers", identity);
      case 4:
        want = 404;
        return client.Get("/v1/clusters/missing-" + std::to_string(i), identity);
      case 5:
        want = 401;
        return client.Get("/v1/clusters");
      case 6:
        want = 204;
        return client.Put("/v1/clusters/load/workers/" + worker, identity, R"({"action":"reload"})",
                          "application/json");
      case 7:
        want = 201;
        return client.Post("/v1/clusters", identity,
                           R"({"name":"brief","machineType":"free","workerNum":2})",
                           "application/json");
      case 8:
        want = 204;
        return client.Delete("/v1/clusters/brief", identity);
      case 9:
        return client.Get("/v1/config");
      case 10:
        return client.Get("/nb/list/kelvane");
      default:
        return client.Get("/v1/clusters/load/config", identity);
    }
  };

  long failures = 0;
  for (long i = 0; i < total; ++i) {
    if (i % 12 == 0) {
      if (!signIn()) ++failures;  // a fresh login: new tokens, new refresh tokens
      continue;
    }
    int want = 0;
    const httplib::Result r = send(i, want);
    if (!r || r->status != want) ++failures;
  }
  if (failures > 0) {
    std::fprintf(stderr, "sim_load: %ld of %ld requests got an unexpected reply\n", failures,
                 total);
    return 1;
  }
  return 0;
}
