#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "nimbara-cli-sdk/common/file_lock/file_lock.h"
#include "nimbara-cli-sdk/common/wide_text/wide_text.h"

namespace nbsdk::file_helpers {
namespace {

ErrorKind kindOf(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ErrorKind::NotExist;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return ErrorKind::Permission;
    default:
      return ErrorKind::Generic;
  }
}

Error osError(const char* op, const std::string& path, DWORD err) {
  const std::string text = wide_text::SystemMessage(err);
  return Error(std::string(op) + " " + path + ": " + text, kindOf(err));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Temporary files are named "<base>.tmp-<process>-<tick>-<sequence>".
bool isTempOf(std::string_view name, std::string_view base) {
  const std::string prefix = std::string(base) + ".tmp-";
  if (name.size() <= prefix.size() || !name.starts_with(prefix)) return false;
  std::string_view rest = name.substr(prefix.size());
  for (int part = 0; part < 3; ++part) {
    const std::size_t dash = part < 2 ? rest.find('-') : rest.size();
    if (dash == std::string_view::npos || !isDigits(rest.substr(0, dash))) return false;
    rest = part < 2 ? rest.substr(dash + 1) : std::string_view();
  }
  return true;
}

// A save killed before its rename leaves its temporary file, which holds
// the same secrets as the file itself. The caller holds the directory's
// lock, which every save takes, so no file removed here belongs to a save
// still in progress. Best effort: a save does not fail for a leftover.
void removeLeftovers(const std::string& dir, const std::string& base) {
  const std::string pattern = dir + "\\" + base + ".tmp-*";
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(wide_text::Widen(pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
      continue;
    }
    const std::string name = wide_text::Narrow(found.cFileName);
    if (isTempOf(name, base)) ::DeleteFileW(wide_text::Widen(dir + "\\" + name).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  // Shared for deletion too, so that a writer may replace the file while it
  // is being read (the reader keeps the content it opened).
  Handle h(::CreateFileW(wide_text::Widen(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    // Opening a directory as a file is refused with "access denied"; it is
    // not a permission the user lacks, and callers treat the two apart.
    const DWORD attrs = ::GetFileAttributesW(wide_text::Widen(path).c_str());
    if (err == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES &&
        (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      return Error("read " + path + ": Is a directory");
    }
    return osError("open", path, err);
  }
  const auto tooLarge = [&path] {
    return Error("read " + path + ": file is larger than " + std::to_string(kMaxReadSize) +
                 " bytes");
  };
  // Read straight into the result, not through a buffer on the stack: every
  // start reads the host's files, and the stack probe of a large buffer
  // touches each of its pages. A file on disk says how much room it needs
  // (one byte more finds its end in the same call); anything else grows the
  // room as it comes.
  LARGE_INTEGER size{};
  const bool sized = ::GetFileType(h.get()) == FILE_TYPE_DISK && ::GetFileSizeEx(h.get(), &size) &&
                     size.QuadPart >= 0;
  if (sized && static_cast<unsigned long long>(size.QuadPart) > kMaxReadSize) return tooLarge();
  std::string out(sized ? static_cast<size_t>(size.QuadPart) + 1 : 4096, '\0');
  size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(std::min(out.size() * 2, kMaxReadSize + 1));
    DWORD n = 0;
    if (!::ReadFile(h.get(), out.data() + used, static_cast<DWORD>(out.size() - used), &n,
                    nullptr)) {
      return osError("read", path, ::GetLastError());
    }
    if (n == 0) break;
    used += n;
    if (used > kMaxReadSize) return tooLarge();
  }
  out.resize(used);
  return out;
}

MaybeError MkdirAll(const std::string& path, unsigned) {
  if (path.empty()) return osError("mkdir", path, ERROR_PATH_NOT_FOUND);
  for (size_t pos = 0; pos != std::string::npos;) {
    pos = path.find_first_of("\\/", pos + 1);
    std::string prefix = path.substr(0, pos);
    while (prefix.size() > 1 && isSeparator(prefix.back())) prefix.pop_back();
    if (prefix.empty() || (prefix.size() == 2 && prefix[1] == ':')) continue;
    if (::CreateDirectoryW(wide_text::Widen(prefix).c_str(), nullptr)) continue;
    DWORD err = ::GetLastError();
    DWORD attrs = ::GetFileAttributesW(wide_text::Widen(prefix).c_str());
    if (err == ERROR_ALREADY_EXISTS && attrs != INVALID_FILE_ATTRIBUTES &&
        (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      continue;
    }
    return osError("mkdir", prefix, err);
  }
  return std::nullopt;
}

MaybeError WriteFileAtomic(const std::string& path, std::string_view data, unsigned) {
  // Unique among this process's writers too: two saves within the same
  // clock tick must not share a temporary file.
  static std::atomic<unsigned long long> sequence{0};
  const std::string tmp = path + ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-" +
                          std::to_string(::GetTickCount64()) + "-" + std::to_string(++sequence);
  const std::size_t slash = path.find_last_of("\\/");
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Without the lock the save still goes ahead, only without the clean-up
  // that needs it.
  auto lock =
      file_lock::Wait([&] { return file_lock::TryLockDirectory(dir); }, std::chrono::seconds(10));
  if (lock && lock->Held()) removeLeftovers(dir, base);
  {
    Handle h(::CreateFileW(wide_text::Widen(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) return osError("open", path, ::GetLastError());
    while (!data.empty()) {
      DWORD n = 0;
      DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
      if (!::WriteFile(h.get(), data.data(), chunk, &n, nullptr)) {
        DWORD err = ::GetLastError();
        ::DeleteFileW(wide_text::Widen(tmp).c_str());
        return osError("write", path, err);
      }
      data.remove_prefix(n);
    }
    if (!::FlushFileBuffers(h.get())) {
      DWORD err = ::GetLastError();
      ::DeleteFileW(wide_text::Widen(tmp).c_str());
      return osError("sync", path, err);
    }
  }
  // Unlike a POSIX rename, replacing a file fails while another program
  // holds it open without sharing its deletion, or while another writer is
  // replacing it at the same moment; such a hold is brief, so the rename is
  // tried again for up to a second.
  DWORD err = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (::MoveFileExW(wide_text::Widen(tmp).c_str(), wide_text::Widen(path).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return std::nullopt;
    }
    err = ::GetLastError();
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) break;
    const DWORD attrs = ::GetFileAttributesW(wide_text::Widen(path).c_str());
    // A directory or a read-only file in the way stays in the way.
    if (attrs != INVALID_FILE_ATTRIBUTES &&
        (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
      break;
    }
    ::Sleep(20);
  }
  ::DeleteFileW(wide_text::Widen(tmp).c_str());
  return osError("rename", path, err);
}

MaybeError HideDirectory(const std::string& path) {
  const std::wstring w = wide_text::Widen(path);
  DWORD attrs = ::GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return osError("getattr", path, ::GetLastError());
  if (!::SetFileAttributesW(w.c_str(), attrs | FILE_ATTRIBUTE_HIDDEN)) {
    return osError("setattr", path, ::GetLastError());
  }
  return std::nullopt;
}

}  // namespace nbsdk::file_helpers
