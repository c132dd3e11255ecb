// The loopback service bench/listing.sh lists from: a cluster of 5,000
// workers, one of 100,000 workers, and 100,000 clusters, each list made once
// at start and served whole. Built by bench/listing.sh.
//
//   listing_server        prints "PORT" and then "PATH BYTES" for each list,
//                         and one line per request it answers on stderr
//
// The lists go out with the same headers to every client: a client that
// offers gzip (kelvane does, curl -s does not) must not get a smaller reply,
// or the two would not be fetching the same thing.

#include "httplib_packaged.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// About 300 bytes per worker, keys in the order the service writes them.
std::string workers(const std::string& cluster, std::size_t n) {
  std::string out = "[";
  out.reserve(n * 320 + 2);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    const std::string octet = std::to_string(i % 250);
    if (i > 0) out += ',';
    out += R"({"id":"kube-)" + cluster + "-cr" + id +
           R"(-w1","state":"normal","status":"Ready",)"
           R"("privateVlan":"2264417","publicVlan":"2264415","privateIP":"10.176.)" +
           octet + "." + std::to_string(i / 250 % 250) + R"(","publicIP":"169.47.)" + octet + "." +
           std::to_string(i / 250 % 250) +
           R"(","machineType":"u2c.2x4.encrypted","errorMessage":"","billing":"hourly",)"
           R"("isolation":"public","kubeVersion":"1.29.3_1531"})";
  }
  out += "]";
  return out;
}

// About 300 bytes per cluster, keys in the order the service writes them.
std::string clusters(std::size_t n) {
  std::string out = "[";
  out.reserve(n * 330 + 2);
  char id[24];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(id, sizeof id, "%016zx", i * 2654435761u);
    const std::string name = "bench-" + std::to_string(i);
    if (i > 0) out += ',';
    out += R"({"id":")" + std::string(id) + R"(","name":")" + name +
           R"(","region":"us-south","dataCenter":"dal10","location":"Dallas",)"
           R"("serverURL":"https://c)" +
           std::to_string(i % 9 + 1) + R"(.example.net:3)" + std::to_string(1000 + i % 9000) +
           R"(","state":"normal","createdDate":"2024-03-01T10:00:00Z",)"
           R"("modifiedDate":"2024-03-02T11:30:00Z","workerCount":)" +
           std::to_string(i % 7 + 1) +
           R"(,"isPaid":true,"masterKubeVersion":"1.29.3_1531",)"
           R"("ingressHostname":")" +
           name + R"(.example.net","ingressSecretName":")" + name + R"("})";
  }
  out += "]";
  return out;
}

}  // namespace

int main() {
  // Each body is made once and lives until the end: the handlers hand out
  // views of it, never copies, so serving costs the same for every client.
  const std::vector<std::pair<std::string, std::string>> lists = {
      {"/v1/clusters/w5k/workers", workers("w5k", 5000)},
      {"/v1/clusters/w100k/workers", workers("w100k", 100000)},
      {"/v1/clusters", clusters(100000)},
  };
  // What `kelvane api URL` asks to test the endpoint.
  static const std::string config = R"({"env_name":"bench"})";

  httplib::Server server;
  for (const auto& [path, body] : lists) {
    const std::string* b = &body;
    server.Get(path, [b](const httplib::Request&, httplib::Response& res) {
      // A provider of known length: sent as it is, with a Content-Length and
      // never compressed.
      res.set_content_provider(
          b->size(), "application/json",
          [b](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            sink.write(b->data() + offset, std::min(length, b->size() - offset));
            return true;
          });
    });
  }
  server.Get("/v1/config", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(config, "application/json");
  });
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    std::fflush(stderr);
  });

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    std::cerr << "cannot bind a port on 127.0.0.1\n";
    return 1;
  }
  std::cout << port << "\n";
  for (const auto& [path, body] : lists) std::cout << path << " " << body.size() << "\n";
  std::cout << std::flush;
  return server.listen_after_bind() ? 0 : 1;
}
