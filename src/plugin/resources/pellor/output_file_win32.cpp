/*
 * Does the same work on Windows through the C runtime's descriptors, with Win32 calls for
 * attributes and directories. Paths are widened before they reach the system, while the error
 * texts keep the path as given. As long as fd_ is not -1 the object owns the descriptor, and Close
 * or the destructor releases it.
 */
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "nimbara-cli-sdk/common/wide_text/wide_text.h"
#include "plugin/resources/pellor/output_file.h"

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

}  // namespace kelvane::resources::pellor
