// Decoding a large worker list through GetClusterWorkers, against a loopback
// server. Built by bench/svc_decode.sh.
//
//   svc_decode serve N     serve N workers on 127.0.0.1, print port and bytes
//   svc_decode get URL     fetch and decode them, print count and seconds

#include "httplib_packaged.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "plugin/resources/pellor/pellor.h"

namespace {

// About 300 bytes per worker, as the service writes them.
std::string workers(std::size_t n) {
  std::string out = "[";
  out.reserve(n * 310 + 2);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    if (i > 0) out += ',';
    out += R"({"id":"kube-dal10-cr)" + id + R"(-w1","state":"normal","status":"Ready",)"
           R"("privateVlan":"2264417","publicVlan":"2264415","privateIP":"10.176.)" +
           std::to_string(i % 250) + R"(.10","publicIP":"169.47.)" + std::to_string(i % 250) +
           R"(.90","machineType":"u2c.2x4.encrypted","errorMessage":"","billing":"hourly",)"
           R"("isolation":"public","kubeVersion":"1.29.3_1531"})";
  }
  out += "]";
  return out;
}

int serve(std::size_t n) {
  const std::string body = workers(n);
  httplib::Server server;
  server.Get("/v1/clusters/c1/workers", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::cout << port << " " << body.size() << std::endl;
  server.listen_after_bind();
  return 0;
}

int get(const std::string& url) {
  kelvane::resources::pellor::PellorEndpoint e;
  e.BaseURL = url + "/v1";
  const auto start = std::chrono::steady_clock::now();
  nbsdk::Result<std::vector<kelvane::lib::Worker>> list = e.GetClusterWorkers("c1");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!list) {
    std::cerr << list.Err().Message() << "\n";
    return 1;
  }
  std::cout << list->size() << " " << took.count() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "serve" && argc == 3) return serve(std::strtoull(argv[2], nullptr, 10));
  if (cmd == "get" && argc == 3) return get(argv[2]);
  std::cerr << "usage: svc_decode serve N | get URL\n";
  return 2;
}
