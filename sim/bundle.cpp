#include "sim/bundle.h"

#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace kelvane::sim {
namespace {

struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

// Unpackers create entries with the mode recorded in the archive; without
// one they would get no permissions at all.
bool setMode(zip_t* archive, zip_int64_t index, mode_t mode) {
  return zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                          ZIP_OPSYS_UNIX,
                                          static_cast<zip_uint32_t>(mode) << 16) == 0;
}

bool addFile(zip_t* archive, const std::string& name, const std::string& content) {
  // libzip copies nothing here: the buffer must outlive zip_close, which it
  // does because the caller keeps the strings until then.
  zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
  if (source == nullptr) return false;
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return false;
  }
  return setMode(archive, index, S_IFREG | 0644);
}

// A YAML double-quoted scalar: user names are e-mail addresses or whatever
// a seed file says, so they are quoted rather than trusted to be plain.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string KubeConfigFileName(const BundleContents& bundle) {
  return "kube-config-" + bundle.dataCenter + "-" + bundle.clusterName + ".yml";
}

std::string CAFileName(const BundleContents& bundle) {
  return "ca-" + bundle.dataCenter + "-" + bundle.clusterName + ".pem";
}

std::string KubeConfigYAML(const BundleContents& bundle) {
  // Cluster names are words (the service and the seed loader check them),
  // but words such as "null", "yes" and "off" are no texts to a YAML reader
  // when plain; the token is hex.
  const std::string name = quoted(bundle.clusterName);
  std::string y;
  y += "apiVersion: v1\n";
  y += "kind: Config\n";
  y += "clusters:\n";
  y += "- name: " + name + "\n";
  y += "  cluster:\n";
  y += "    certificate-authority: " + CAFileName(bundle) + "\n";
  y += "    server: " + bundle.serverURL + "\n";
  y += "contexts:\n";
  y += "- name: " + name + "\n";
  y += "  context:\n";
  y += "    cluster: " + name + "\n";
  y += "    user: " + quoted(bundle.user) + "\n";
  y += "    namespace: default\n";
  y += "current-context: " + name + "\n";
  y += "users:\n";
  y += "- name: " + quoted(bundle.user) + "\n";
  y += "  user:\n";
  y += "    token: " + bundle.token + "\n";
  return y;
}

std::optional<std::string> MakeConfigBundle(const BundleContents& bundle) {
  zip_error_t error;
  zip_error_init(&error);
  SourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  zip_error_fini(&error);
  if (!buffer) return std::nullopt;

  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  if (archive == nullptr) return std::nullopt;
  // zip_close would free the source; keep it to read the archive back.
  zip_source_keep(buffer.get());

  const std::string dir = "kubeConfig" + bundle.suffix + "/";
  const std::string yaml = KubeConfigYAML(bundle);
  const zip_int64_t dirIndex = zip_dir_add(archive, dir.c_str(), ZIP_FL_ENC_UTF_8);
  const bool ok = dirIndex >= 0 && setMode(archive, dirIndex, S_IFDIR | 0755) &&
                  addFile(archive, dir + KubeConfigFileName(bundle), yaml) &&
                  addFile(archive, dir + CAFileName(bundle), bundle.caCertificate);
  if (!ok) {
    zip_discard(archive);
    return std::nullopt;
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return std::nullopt;
  }

  zip_stat_t stat;
  if (zip_source_stat(buffer.get(), &stat) != 0 || zip_source_open(buffer.get()) != 0) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  const zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), bytes.size());
  zip_source_close(buffer.get());
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) return std::nullopt;
  return bytes;
}

}  // namespace kelvane::sim
