// Configuration bundles come from the network. Each input is written as an
// archive and unpacked into a directory three levels below the scratch
// directory; afterwards nothing may exist outside that directory but the
// archive, and nothing inside it may be a link. Each run removes what it made.

#include "plugin/resources/pellor/unzip.h"

#include <fstream>

#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

// Whether `dir` holds exactly the one entry `name`.
bool HoldsOnly(const fs::path& dir, const fs::path& name) {
  std::error_code ec;
  int n = 0;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().filename() != name) return false;
    ++n;
  }
  return !ec && n == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kelvane::fuzz::ScratchDir scratch;
  const fs::path run = scratch.Path() / "run";
  const fs::path archive = scratch.Path() / "bundle.zip";
  const fs::path destination = run / "a" / "b" / "out";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) kelvane::fuzz::Fail("cannot write the archive");
  }

  (void)kelvane::resources::pellor::unzip(archive.string(), destination.string());

  // An entry that climbed out of the destination lands beside one of its
  // parents.
  std::error_code ec;
  const bool contained =
      !fs::exists(run, ec) ||
      (HoldsOnly(run, "a") && HoldsOnly(run / "a", "b") && HoldsOnly(run / "a" / "b", "out"));
  bool linked = false;
  if (fs::exists(destination, ec)) {
    for (auto it = fs::recursive_directory_iterator(destination, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_symlink()) linked = true;
    }
  }
  size_t outside = 0;
  for (const auto& entry : fs::directory_iterator(scratch.Path(), ec))
    if (entry.path() != run && entry.path() != archive) ++outside;

  fs::remove_all(run, ec);
  if (!contained || outside != 0) kelvane::fuzz::Fail("an archive wrote outside its destination");
  if (linked) kelvane::fuzz::Fail("an archive made a link");
  if (fs::exists(run, ec)) kelvane::fuzz::Fail("an unpacked tree cannot be removed");
  return 0;
}
