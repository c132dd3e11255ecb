// The cluster configuration download: the bundle is streamed to a temporary
// archive, unpacked into a private staging directory and moved into place
// under the cluster's name.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>

#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/nimbara/trace/trace.h"
#include "plugin/resources/pellor/output_file.h"
#include "plugin/resources/pellor/pellor.h"
#include "plugin/resources/pellor/redact.h"
#include "plugin/resources/pellor/unzip.h"

namespace kelvane::resources::pellor {
namespace {

namespace fs = std::filesystem;
using nbsdk::strfmt::Sprintf;

// An error reply is read whole to become the error text; one larger than
// this is no message meant for a person.
constexpr std::size_t kMaxErrorBody = 1 << 20;

class ErrorBody : public nbsdk::rest::Writer {
 public:
  nbsdk::MaybeError Write(std::string_view data) override {
    if (text.size() + data.size() > kMaxErrorBody)
      return nbsdk::Error("error reply larger than " + std::to_string(kMaxErrorBody) + " bytes");
    text.append(data);
    return std::nullopt;
  }
  std::string text;
};

fs::path fsPath(const std::string& utf8) {
  return nbsdk::file_helpers::PathFromUTF8(utf8);
}

std::string utf8Name(const fs::path& p) {
  return nbsdk::file_helpers::UTF8FromPath(p.filename());
}

// The directory's entries in byte-wise name order; empty when it cannot be
// listed.
std::vector<fs::directory_entry> sortedEntries(const std::string& dir) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  for (fs::directory_iterator it(fsPath(dir), ec), end; !ec && it != end; it.increment(ec))
    out.push_back(*it);
  std::sort(out.begin(), out.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return utf8Name(a.path()) < utf8Name(b.path());
  });
  return out;
}

// The cluster's directory must be a direct child of the base directory, or
// replacing it could remove something else.
bool usableDirectoryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

int archiveNumber() {
  static std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 9998)(engine);
}

// Passes the archive on to its file until it grows past what any bundle
// can be; the count is 64 bits wide on every build.
class ArchiveLimit : public nbsdk::rest::Writer {
 public:
  explicit ArchiveLimit(nbsdk::rest::Writer& file) : file_(file) {}
  nbsdk::MaybeError Write(std::string_view data) override {
    received_ += data.size();
    if (received_ > kMaxArchiveBytes)
      return nbsdk::Error(
          Sprintf("the configuration archive is larger than %d bytes", kMaxArchiveBytes));
    return file_.Write(data);
  }

 private:
  nbsdk::rest::Writer& file_;
  uint64_t received_ = 0;
};

// Removes a file or directory tree when the scope ends, whatever happened.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
  ~RemoveOnExit() { RemoveTree(path_); }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  std::string path_;
};

}  // namespace

nbsdk::MaybeError PellorEndpoint::DownloadBinary(const std::string& path,
                                                 const std::string& destination) {
  nbsdk::trace::Printer& log = nbsdk::trace::Logger();
  // The download goes to the same service with the same tokens as every
  // other request: an access token that expired since the login is
  // refreshed first, not sent to be refused.
  if (nbsdk::MaybeError err = checkTokens()) return err;
  const Redactor redact(secrets());

  nbsdk::Result<std::unique_ptr<OutputFile>> file = OutputFile::Create(destination, 0600);
  if (!file) {
    // Nothing was created, so there is nothing to remove. The file name is
    // made up here; the directory is what the user can do something about.
    const std::size_t slash = destination.find_last_of("/\\");
    const std::string directory = slash == std::string::npos ? "." : destination.substr(0, slash);
    const nbsdk::Error err(
        Sprintf("Unable to write into the directory %s: %s", directory, file.Err().Message()));
    log.Printf("%s", err.Message());
    return err;
  }

  const auto fail = [&](const nbsdk::Error& err) -> nbsdk::MaybeError {
    const nbsdk::Error shown(redact(err.Message()), err.Kind());
    log.Printf("%s", shown.Message());
    (void)(*file)->Close();
    std::error_code ec;
    fs::remove(fsPath(destination), ec);
    return shown;
  };

  nbsdk::rest::Request request("GET", Sprintf("%s%s", BaseURL, path));
  request.Set("Authorization", Sprintf("%s", AccessToken));
  request.Set("X-Auth-UAA-Token", UAAToken);
  request.Set("X-Auth-Refresh-Token", RefreshToken);
  request.Set("X-Auth-Resource-Account", AccountID);
  request.Set("X-Auth-Resource-Org", OrgID);
  request.Set("X-Auth-Resource-Space", SpaceID);
  nbsdk::Result<nbsdk::rest::HTTPRequest> built = request.Build();
  if (!built) return fail(built.Err());

  log.Printf("Downloading binary from %s to %s", path, destination);
  ErrorBody errorBody;
  ArchiveLimit archive(**file);
  const auto route = [&](const nbsdk::rest::Response& r) -> nbsdk::rest::Writer* {
    if (r.StatusCode > 299) return &errorBody;
    return &archive;
  };
  nbsdk::rest::HTTPClient http = nbsdk::rest::HTTPClient::Default();
  http.IdleTimeout = IdleTimeout;
  const nbsdk::rest::SendResult sent = http.Send(*built, route);
  if (!sent.response) return fail(sent.err.value_or(nbsdk::Error("No response")));
  if (sent.response->StatusCode > 299) {
    if (sent.err) return fail(nbsdk::Error("Unable to download config. Error reading response"));
    return fail(nbsdk::Error(errorBody.text));
  }
  if (sent.err) return fail(*sent.err);
  if (nbsdk::MaybeError err = (*file)->Close()) return fail(*err);
  return std::nullopt;
}

nbsdk::Result<std::string> PellorEndpoint::StoreKubeConfig(const std::string& cluster,
                                                           const std::string& baseDir) {
  nbsdk::trace::Printer& log = nbsdk::trace::Logger();
  if (!usableDirectoryName(cluster)) {
    return nbsdk::Error(
        Sprintf("cluster name or id %q cannot name a directory inside %s", cluster, baseDir));
  }
  // Where the system would give two names one directory, a download of one
  // would replace the files the other's merged entry points at.
  if (std::optional<std::string> fault = FolderNameFault(baseDir, cluster)) {
    return nbsdk::Error(Sprintf("cluster name or id %q cannot name a directory inside %s: %s",
                                cluster, baseDir, *fault));
  }
  const int number = archiveNumber();
  const std::string archive = Sprintf("%s/kubeConfig-%d.zip", baseDir, number);
  // Unpacking into a directory of its own means that only this bundle's
  // content is looked at, and that nothing it holds can land beside the
  // other clusters' directories.
  const std::string staging = Sprintf("%s/.kubeConfig-%d.unpack", baseDir, number);

  // A home that cannot be written would otherwise show up later as a
  // missing archive, which says nothing about the cause.
  if (nbsdk::MaybeError err = nbsdk::file_helpers::MkdirAll(baseDir, 0755))
    return nbsdk::Error(Sprintf("Unable to create the directory %s: %s", baseDir, err->Message()));

  if (nbsdk::MaybeError err =
          DownloadBinary(Sprintf("/clusters/%s/config", PathSegment(cluster)), archive))
    return *err;
  const RemoveOnExit dropArchive(archive);

  RemoveTree(staging);
  const RemoveOnExit dropStaging(staging);
  if (nbsdk::MaybeError err = MakeDirectory(staging, 0700)) return *err;
  if (nbsdk::MaybeError err = unzip(archive, staging)) return *err;

  std::optional<fs::path> unpacked;
  for (const fs::directory_entry& entry : sortedEntries(staging)) {
    std::error_code ec;
    if (utf8Name(entry.path()).starts_with("kubeConfig") && entry.is_directory(ec) &&
        !entry.is_symlink(ec)) {
      unpacked = entry.path();
      break;
    }
  }
  if (!unpacked) return nbsdk::Error("Unable to locate extracted configuration directory");
  log.Printf("Located unzipped directory: %s", Sprintf("%s/%s", staging, utf8Name(*unpacked)));

  const std::string clusterDir = Sprintf("%s/%s", baseDir, cluster);
  // An older download may have left names in it that Windows reads as a
  // path elsewhere.
  RemoveTree(clusterDir);
  std::error_code ec;
  fs::rename(*unpacked, fsPath(clusterDir), ec);
  if (ec)
    return nbsdk::Error(
        Sprintf("Unable to extract config archive to desired location: %s", clusterDir));

  for (const fs::directory_entry& entry : sortedEntries(clusterDir)) {
    const std::string name = utf8Name(entry.path());
    if (name.find(".yml") != std::string::npos) return Sprintf("%s/%s", clusterDir, name);
  }
  return nbsdk::Error("Unable to locate kube config in zip archive");
}

}  // namespace kelvane::resources::pellor
