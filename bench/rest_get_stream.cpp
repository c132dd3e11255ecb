// A GET of a large body into a byte stream through the REST client, and the
// loopback server that serves it. Built by bench/rest_get_stream.sh.
//
//   rest_get_stream serve BYTES   serve GET /big on 127.0.0.1, print the port
//   rest_get_stream get URL       fetch URL into a counting sink, print bytes

#include "httplib_packaged.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "nimbara-cli-sdk/common/rest/client.h"

namespace {

class CountingSink : public nbsdk::rest::Writer {
 public:
  nbsdk::MaybeError Write(std::string_view data) override {
    bytes += data.size();
    return std::nullopt;
  }
  std::size_t bytes = 0;
};

int serve(std::size_t size) {
  httplib::Server server;
  const std::string block(1 << 20, 'k');
  server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/octet-stream",
                             [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               const std::size_t n = std::min(length, block.size());
                               (void)offset;
                               return sink.write(block.data(), n);
                             });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::cout << port << std::endl;
  server.listen_after_bind();
  return 0;
}

int get(const std::string& url) {
  CountingSink sink;
  nbsdk::rest::Request request("GET", url);
  const nbsdk::rest::DoResult res =
      nbsdk::rest::Client{}.Do(request, nbsdk::rest::Target::Stream(sink));
  if (res.err) {
    std::cerr << res.err->Message() << "\n";
    return 1;
  }
  std::cout << sink.bytes << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "serve")
    return serve(std::strtoull(argv[2], nullptr, 10));
  if (argc == 3 && std::string(argv[1]) == "get") return get(argv[2]);
  std::cerr << "usage: rest_get_stream serve BYTES | get URL\n";
  return 2;
}
