#include "plugin/resources/pellor/unzip.h"

#include <ctime>
#include <memory>
#include <vector>

#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"
#include "plugin/resources/pellor/output_file.h"
#include "plugin/resources/pellor/windows_names.h"
#include "plugin/resources/pellor/zip_api.h"
#include "plugin/resources/pellor/zip_layout.h"

namespace kelvane::resources::pellor {
namespace {

using nbsdk::strfmt::Quote;
using nbsdk::strfmt::Sprintf;

// Unix file types in the upper half of an entry's external attributes.
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeDir = 0040000;
constexpr uint32_t kTypeFile = 0100000;
constexpr uint32_t kTypeLink = 0120000;
// The directory bit of the attributes DOS-style archivers write.
constexpr uint32_t kDOSDirectory = 0x10;
constexpr unsigned kPrivateDirectory = 0700;
constexpr unsigned kPrivateFile = 0600;

// A name that escaping for the terminal leaves as it is holds no control
// character (C0, DEL, C1, tab, line break) and is well-formed UTF-8.
bool PrintableName(std::string_view name) {
  return nbsdk::terminal::EscapeControls(name, nbsdk::terminal::TextShape::Line) == name;
}

struct Entry {
  zip_uint64_t index = 0;
  std::string name;
  std::vector<std::string> parts;  // the path below the destination
  bool directory = false;
  unsigned mode = 0;
  zip_uint64_t size = 0;  // declared, unpacked
};

// The entry's path below the destination: separators of either kind, "."
// and ".." resolved. Refused when the name climbs out, or when a part of it
// is not a plain name on Windows, which would take it for a device, a drive
// or another name and write somewhere else than the entry says.
nbsdk::Result<std::vector<std::string>> resolve(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t sep = name.find_first_of("/\\", start);
    if (sep == std::string::npos) sep = name.size();
    std::string part = name.substr(start, sep - start);
    start = sep + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty())
        return nbsdk::Error(Sprintf(
            "zip entry %s would be written outside the destination directory", Quote(name)));
      parts.pop_back();
      continue;
    }
    if (std::optional<std::string> fault = WindowsNameFault(part))
      return nbsdk::Error(Sprintf("zip entry %s: %s %s; the bundle was not unpacked", Quote(name),
                                  Quote(part), *fault));
    parts.push_back(std::move(part));
  }
  return parts;
}

std::string joined(const std::string& destination, const std::vector<std::string>& parts,
                   std::size_t count) {
  std::string out = destination;
  for (std::size_t i = 0; i < count; ++i) out += "/" + parts[i];
  return out;
}

struct Archive {
  const ZipAPI* api = nullptr;
  zip_t* handle = nullptr;
  ~Archive() {
    // Read-only: nothing to write back, so closing cannot fail.
    if (handle != nullptr) api->discard(handle);
  }
};

struct EntryReader {
  const ZipAPI* api = nullptr;
  zip_file_t* handle = nullptr;
  ~EntryReader() {
    if (handle != nullptr) api->fclose(handle);
  }
  nbsdk::MaybeError Close(const std::string& name) {
    zip_file_t* h = handle;
    handle = nullptr;
    if (h != nullptr && api->fclose(h) != 0)
      return nbsdk::Error(Sprintf("zip entry %s: cannot be read to its end", Quote(name)));
    return std::nullopt;
  }
};

// zip_stat_t holds a time_t, laid out as the archive library was built. The
// library is built with the same toolchain settings as this code, which make
// time_t 64 bits on every build; a narrower one here would misread every
// field after it.
static_assert(sizeof(std::time_t) == 8, "time_t must be 64 bits, as in the archive library");

nbsdk::Result<Entry> inspect(const ZipAPI* api, zip_t* zip, zip_uint64_t index) {
  zip_stat_t st;
  if (api->stat_index(zip, index, 0, &st) != 0) return nbsdk::Error(api->strerror(zip));
  Entry e;
  e.index = index;
  e.name = (st.valid & ZIP_STAT_NAME) && st.name != nullptr ? st.name : "";
  e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  if (e.name.empty()) return nbsdk::Error(Sprintf("zip entry %d has no name", index));
  // A name becomes part of the line that the user pastes into a shell: a
  // line break there would start a command of the bundle's choosing, and a
  // carriage return or an escape would hide text on the terminal. (The
  // archive library itself refuses to open an archive with a name marked
  // UTF-8 that holds any other C0 control, and turns those of names in the
  // old DOS encoding into printable symbols.)
  if (!PrintableName(e.name))
    return nbsdk::Error(
        Sprintf("zip entry %s has a control character in its name; the bundle was not unpacked",
                Quote(e.name)));

  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (api->file_get_external_attributes(zip, index, 0, &opsys, &attributes) != 0)
    return nbsdk::Error(api->strerror(zip));
  const bool unixAttributes = opsys == ZIP_OPSYS_UNIX;
  const uint32_t unixMode = unixAttributes ? attributes >> 16 : 0;
  const uint32_t type = unixMode & kTypeMask;
  const bool slash = e.name.back() == '/' || e.name.back() == '\\';
  if (type == kTypeLink)
    return nbsdk::Error(
        Sprintf("zip entry %s is a link; only files and directories are unpacked", Quote(e.name)));
  if (type != 0 && type != kTypeDir && type != kTypeFile)
    return nbsdk::Error(Sprintf("zip entry %s is not a regular file or directory", Quote(e.name)));
  e.directory = type == kTypeDir || slash || (!unixAttributes && (attributes & kDOSDirectory));
  if (e.directory && type == kTypeFile)
    return nbsdk::Error(Sprintf("zip entry %s is not a regular file or directory", Quote(e.name)));

  // A bundle holds the cluster's credentials: whatever the archive
  // records, nothing is readable by anyone but the owner, and the owner
  // keeps access so that the next download can replace it. Execute bits
  // are no business of a configuration file.
  e.mode = e.directory ? kPrivateDirectory : kPrivateFile;

  nbsdk::Result<std::vector<std::string>> parts = resolve(e.name);
  if (!parts) return parts.Err();
  if (parts->empty() && !e.directory)
    return nbsdk::Error(Sprintf("zip entry %s names no file", Quote(e.name)));
  e.parts = std::move(*parts);
  return e;
}

// Creates each missing level below the destination. Every level is checked,
// so a link planted inside the destination is never followed.
nbsdk::MaybeError makeLevels(const std::string& destination, const std::vector<std::string>& parts,
                             std::size_t count, unsigned lastMode) {
  for (std::size_t i = 1; i <= count; ++i) {
    const unsigned mode = i == count ? lastMode : kPrivateDirectory;
    if (nbsdk::MaybeError err = MakeDirectory(joined(destination, parts, i), mode)) return err;
  }
  return std::nullopt;
}

nbsdk::MaybeError extractFile(const ZipAPI* api, zip_t* zip, const std::string& destination,
                              const Entry& e) {
  if (nbsdk::MaybeError err =
          makeLevels(destination, e.parts, e.parts.size() - 1, kPrivateDirectory))
    return err;
  EntryReader reader{api, api->fopen_index(zip, e.index, 0)};
  if (reader.handle == nullptr)
    return nbsdk::Error(Sprintf("zip entry %s: %s", Quote(e.name), api->strerror(zip)));
  const std::string path = joined(destination, e.parts, e.parts.size());
  nbsdk::Result<std::unique_ptr<OutputFile>> out = OutputFile::Create(path, e.mode);
  if (!out) return out.Err();

  std::vector<char> buffer(64 * 1024);
  zip_uint64_t written = 0;
  for (;;) {
    const zip_int64_t n = api->fread(reader.handle, buffer.data(), buffer.size());
    if (n < 0)
      return nbsdk::Error(
          Sprintf("zip entry %s: %s", Quote(e.name), api->file_strerror(reader.handle)));
    if (n == 0) break;
    written += static_cast<zip_uint64_t>(n);
    // A bomb announces a small size and unpacks without end; it is cut off
    // at the size it announced.
    if (written > e.size)
      return nbsdk::Error(Sprintf("zip entry %s unpacks to more than its declared %d bytes",
                                  Quote(e.name), e.size));
    if (nbsdk::MaybeError err =
            (*out)->Write(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
      return err;
  }
  if (nbsdk::MaybeError err = reader.Close(e.name)) return err;
  return (*out)->Close();
}

}  // namespace

nbsdk::MaybeError unzip(const std::string& archive, const std::string& destination) {
  nbsdk::Result<const ZipAPI*> loaded = LoadZip();
  if (!loaded) return loaded.Err();
  const ZipAPI* api = *loaded;

  int code = 0;
  // The consistency check compares every directory record with the entry's
  // own header, and refuses names that appear twice.
  Archive zip{api, api->open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code)};
  if (zip.handle == nullptr) {
    zip_error_t error;
    api->error_init_with_code(&error, code);
    nbsdk::Error failure(api->error_strerror(&error));
    api->error_fini(&error);
    return failure;
  }

  const zip_int64_t count = api->get_num_entries(zip.handle, 0);
  if (count < 0) return nbsdk::Error(api->strerror(zip.handle));
  if (count > kMaxArchiveEntries)
    return nbsdk::Error(Sprintf("zip archive holds %d entries, more than the %d a bundle may hold",
                                count, kMaxArchiveEntries));

  // Everything is checked before the first byte is written.
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    nbsdk::Result<Entry> e = inspect(api, zip.handle, static_cast<zip_uint64_t>(i));
    if (!e) return e.Err();
    total += e->directory ? 0 : std::min<uint64_t>(e->size, kMaxUnpackedBytes + 1);
    if (total > kMaxUnpackedBytes)
      return nbsdk::Error(Sprintf("zip archive unpacks to more than %d bytes", kMaxUnpackedBytes));
    entries.push_back(std::move(*e));
  }
  {
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const Entry& e : entries) names.push_back(e.name);
    if (nbsdk::MaybeError err = CheckZipLayout(archive, names)) return err;
  }

  (void)nbsdk::file_helpers::MkdirAll(destination, kPrivateDirectory);

  for (const Entry& e : entries) {
    if (e.directory) {
      if (nbsdk::MaybeError err = makeLevels(destination, e.parts, e.parts.size(), e.mode))
        return err;
      continue;
    }
    if (nbsdk::MaybeError err = extractFile(api, zip.handle, destination, e)) return err;
  }
  return std::nullopt;
}

}  // namespace kelvane::resources::pellor
