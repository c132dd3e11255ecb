// The configuration download end to end: a bundle served on loopback,
// fetched and unpacked by StoreKubeConfig. Built by bench/svc_download.sh.
//
//   svc_download make ARCHIVE MB   write a bundle of about MB megabytes
//   svc_download serve ARCHIVE     serve it on 127.0.0.1, print the port
//   svc_download fetch URL BASE    StoreKubeConfig of cluster c1 into BASE

#include "httplib_packaged.h"
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "plugin/resources/pellor/pellor.h"

namespace {

// Text of limited alphabet: compresses somewhat, like certificates and keys.
void writeNoise(const std::string& path, std::size_t bytes, uint64_t seed) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::ofstream out(path, std::ios::binary);
  std::string line(77, '\n');
  uint64_t x = seed | 1;
  for (std::size_t done = 0; done < bytes; done += line.size()) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      line[i] = kAlphabet[x & 63];
    }
    out << line;
  }
}

int make(const std::string& archive, std::size_t megabytes) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) return 1;
  zip_dir_add(z, "kubeConfig-bench", ZIP_FL_ENC_UTF_8);
  const std::string yml = archive + ".yml";
  std::ofstream(yml) << "apiVersion: v1\nkind: Config\n";
  zip_file_add(z, "kubeConfig-bench/kube-config-c1.yml", zip_source_file(z, yml.c_str(), 0, -1),
               0);
  // Deflate keeps about three quarters of this text; four parts of it make
  // up the requested archive size.
  const std::size_t part = megabytes * 1000 * 1000 / 4 * 4 / 3;
  for (int i = 0; i < 4; ++i) {
    const std::string blob = archive + ".part" + std::to_string(i);
    writeNoise(blob, part, 0x9e3779b97f4a7c15ull * (i + 1));
    zip_file_add(z, ("kubeConfig-bench/blob" + std::to_string(i) + ".pem").c_str(),
                 zip_source_file(z, blob.c_str(), 0, -1), 0);
  }
  if (zip_close(z) != 0) return 1;
  std::remove(yml.c_str());
  for (int i = 0; i < 4; ++i) std::remove((archive + ".part" + std::to_string(i)).c_str());
  return 0;
}

int serve(const std::string& archive) {
  httplib::Server server;
  server.Get("/v1/clusters/c1/config", [&](const httplib::Request&, httplib::Response& res) {
    auto in = std::make_shared<std::ifstream>(archive, std::ios::binary);
    in->seekg(0, std::ios::end);
    const std::size_t size = static_cast<std::size_t>(in->tellg());
    in->seekg(0);
    res.set_content_provider(
        size, "application/zip",
        [in](std::size_t, std::size_t length, httplib::DataSink& sink) {
          char buffer[256 * 1024];
          in->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
          return sink.write(buffer, static_cast<std::size_t>(in->gcount()));
        });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::cout << port << std::endl;
  server.listen_after_bind();
  return 0;
}

int fetch(const std::string& url, const std::string& base) {
  kelvane::resources::pellor::PellorEndpoint e;
  e.BaseURL = url + "/v1";
  nbsdk::Result<std::string> path = e.StoreKubeConfig("c1", base);
  if (!path) {
    std::cerr << path.Err().Message() << "\n";
    return 1;
  }
  std::cout << *path << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "make" && argc == 4) return make(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (cmd == "serve" && argc == 3) return serve(argv[2]);
  if (cmd == "fetch" && argc == 4) return fetch(argv[2], argv[3]);
  std::cerr << "usage: svc_download make ARCHIVE MB | serve ARCHIVE | fetch URL BASE\n";
  return 2;
}
