#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/common/wide_text/wide_text.h"
#include "plugin/resources/pellor/output_file.h"
#include "plugin/resources/pellor/windows_names.h"

namespace kelvane::resources::pellor {
namespace {

// The codes passed in are errno values, even where a Win32 call failed, so the generic category
// words them; the system category would read them as Win32 codes.
nbsdk::Error osError(std::string_view op, const std::string& path, int err) {
  return nbsdk::Error(std::string(op) + " " + path + ": " + std::generic_category().message(err));
}

// A name whose attributes cannot be read, such as one that does not exist yet, counts as no
// reparse point, so Create goes on to the open.
bool isReparsePoint(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The path in the form that the system passes to the file system as it is
// ("\\?\C:\..."): no trailing dot dropped, no device or drive read into a
// name. Empty when the path cannot be made absolute, or names a device.
std::wstring verbatim(const std::string& path) {
  const std::wstring wide = nbsdk::wide_text::Widen(path);
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return {};
  full.resize(size);
  if (full.starts_with(L"\\\\.\\")) return {};
  if (full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

void removeOne(const std::wstring& path, DWORD attrs) {
  if (attrs & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    RemoveDirectoryW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
}

}  // namespace

nbsdk::Result<std::unique_ptr<OutputFile>> OutputFile::Create(const std::string& path,
                                                              unsigned mode) {
  if (path.find('\0') != std::string::npos) return osError("open", path, EINVAL);
  const std::wstring name = nbsdk::wide_text::Widen(path);
  // Links and junctions are reparse points; none is written through.
  if (isReparsePoint(name)) return nbsdk::Error("open " + path + ": not a regular file");
  // Only the owner's write bit counts here: 0644 asks for a writable file, 0444 for a read-only
  // one.
  const int pmode = (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  int fd = -1;
  // _O_BINARY keeps the bytes as they came; text mode would turn each "\n" into "\r\n".
  if (_wsopen_s(&fd, name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                _SH_DENYNO, pmode) != 0) {
    return osError("open", path, errno);
  }
  return std::unique_ptr<OutputFile>(new OutputFile(fd, path));
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) _close(fd_);
}

nbsdk::MaybeError OutputFile::Write(std::string_view data) {
  if (fd_ < 0) return osError("write", path_, EBADF);
  while (!data.empty()) {
    // _write returns an int, so a piece is capped at 1 GiB to keep the count positive; 2.5 GiB
    // takes at least three rounds.
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(data.size(), 1u << 30));
    const int n = _write(fd_, data.data(), chunk);
    if (n < 0) return osError("write", path_, errno);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

nbsdk::MaybeError OutputFile::Close() {
  if (fd_ < 0) return std::nullopt;
  const int fd = fd_;
  // Cleared first, so a failed close is not tried again by the destructor.
  fd_ = -1;
  if (_close(fd) != 0) return osError("close", path_, errno);
  return std::nullopt;
}

nbsdk::MaybeError MakeDirectory(const std::string& path, unsigned) {
  if (path.find('\0') != std::string::npos) return osError("mkdir", path, EINVAL);
  const std::wstring name = nbsdk::wide_text::Widen(path);
  if (CreateDirectoryW(name.c_str(), nullptr)) return std::nullopt;
  // Read before the attributes are fetched, since that call may replace the last error.
  const DWORD err = GetLastError();
  const DWORD attrs = GetFileAttributesW(name.c_str());
  if (err == ERROR_ALREADY_EXISTS) {
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return std::nullopt;
    }
    return osError("mkdir", path, ENOTDIR);
  }
  return osError("mkdir", path, err == ERROR_ACCESS_DENIED ? EACCES : ENOENT);
}

void RemoveTree(const std::string& path) {
  const std::wstring root = verbatim(path);
  if (root.empty()) return;
  const DWORD attrs = GetFileAttributesW(root.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return;
  // The library's own removal joins with its path operator, which turns a
  // listed name such as "C:victim" into a path on that drive and "C:" into
  // the directory itself, over and over. Directories are listed here one
  // after another instead, each found once, and removed deepest first.
  std::vector<std::wstring> directories;
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    directories.push_back(root);
  } else {
    removeOne(root, attrs);
    return;
  }
  for (std::size_t i = 0; i < directories.size(); ++i) {
    WIN32_FIND_DATAW found;
    const HANDLE listing = FindFirstFileW((directories[i] + L"\\*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = directories[i] + L'\\' + found.cFileName;
      // A junction or a link to a directory goes as itself; what it points
      // at is not this tree's.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        directories.push_back(std::move(child));
      } else {
        removeOne(child, found.dwFileAttributes);
      }
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
  }
  for (auto it = directories.rbegin(); it != directories.rend(); ++it)
    removeOne(*it, GetFileAttributesW(it->c_str()) | FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> FolderNameFault(const std::string& dir, const std::string& name) {
  if (std::optional<std::string> fault = WindowsNameFault(name)) return "it " + *fault;
  // The name holds no wildcard now, so the search finds the one entry that
  // the name opens, whether by its case-folded form or as an 8.3 short name,
  // and tells what the file system calls it.
  WIN32_FIND_DATAW found;
  const HANDLE listing = FindFirstFileW(nbsdk::wide_text::Widen(dir + "\\" + name).c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(listing);
  const std::string kept = nbsdk::wide_text::Narrow(found.cFileName);
  if (kept == name) return std::nullopt;
  return "Windows, which does not tell names apart by case, would take it for " +
         nbsdk::strfmt::Quote(kept) + ", which is there already under that name";
}

}  // namespace kelvane::resources::pellor
