#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/os.h"
#include "support/process.h"

namespace testsupport {
namespace {

std::wstring wide(const std::string& utf8) {
  return U8Path(utf8).wstring();
}

// The build embeds the build machine's paths (KELVANE_BINARY). Under wine
// such a path names a file through wine's own mapping of that file system;
// on Windows proper a path starting with "/" is left alone.
std::wstring programPath(const std::string& program) {
  if (program.empty() || program[0] != '/') return wide(program);
  using ToDos = wchar_t* (*)(const char*);
  auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (toDos == nullptr) return wide(program);
  wchar_t* dos = toDos(program.c_str());
  if (dos == nullptr) return wide(program);
  std::wstring out(dos);
  ::HeapFree(::GetProcessHeap(), 0, dos);
  return out;
}

// The quoting the C runtime's argument parser undoes: backslashes are
// literal except before a quote, where they escape in pairs.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

// NAME=VALUE entries, each ending in a zero, the block ending in one more,
// sorted without regard to letter case as Windows expects.
std::wstring environmentBlock(const std::map<std::string, std::string>& env) {
  std::vector<std::wstring> entries;
  for (const auto& [name, value] : env) entries.push_back(wide(name) + L"=" + wide(value));
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](wchar_t x, wchar_t y) { return std::towupper(x) < std::towupper(y); });
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  void Close() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// A pipe whose child end is inherited and whose parent end is not.
void makePipe(Handle& read_end, Handle& write_end, bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!::CreatePipe(read_end.out(), write_end.out(), &sa, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  HANDLE parent_end = child_reads ? write_end.get() : read_end.get();
  ::SetHandleInformation(parent_end, HANDLE_FLAG_INHERIT, 0);
}

void drain(HANDLE from, std::string& into) {
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(from, buf, sizeof buf, &n, nullptr) && n > 0) into.append(buf, n);
}

}  // namespace

// Windows test programs run under wine, which starts Windows programs by
// itself.
std::vector<std::string> TargetCommand(const std::string& program) {
  return {program};
}

std::string Emulator() {
  return "";
}

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options) {
  Handle in_read, in_write, out_read, out_write, err_read, err_write;
  makePipe(in_read, in_write, true);
  makePipe(out_read, out_write, false);
  makePipe(err_read, err_write, false);

  const std::wstring application = programPath(program);
  std::wstring command_line;
  appendQuoted(command_line, application);
  if (options.raw_command_tail) {
    command_line += L' ' + wide(*options.raw_command_tail);
  } else {
    for (const auto& arg : options.args) {
      command_line += L' ';
      appendQuoted(command_line, wide(arg));
    }
  }
  std::wstring block;
  if (options.env) block = environmentBlock(*options.env);
  const std::wstring cwd = options.cwd.empty() ? std::wstring() : wide(options.cwd);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_read.get();
  si.hStdOutput = out_write.get();
  si.hStdError = err_write.get();
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                        options.env ? block.data() : nullptr, cwd.empty() ? nullptr : cwd.c_str(),
                        &si, &pi)) {
    throw std::runtime_error("CreateProcessW failed for " + program + ": error " +
                             std::to_string(::GetLastError()));
  }
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  // Only the child holds these now, so the pipes end when it does.
  in_read.Close();
  out_write.Close();
  err_write.Close();

  ProcessResult r;
  // Each stream on a thread of its own: a child blocked writing one pipe
  // while we wait on another would never finish.
  std::thread out_reader([&] { drain(out_read.get(), r.out); });
  std::thread err_reader([&] { drain(err_read.get(), r.err); });
  std::thread writer([&] {
    std::string_view left = options.input;
    while (!left.empty()) {
      DWORD n = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(left.size(), 1u << 20));
      if (!::WriteFile(in_write.get(), left.data(), chunk, &n, nullptr)) break;
      left.remove_prefix(n);
    }
    in_write.Close();
  });

  const auto timeout_ms = static_cast<DWORD>(options.timeout_seconds * 1000);
  if (::WaitForSingleObject(process.get(), timeout_ms) == WAIT_TIMEOUT) {
    r.timed_out = true;
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
  }
  // A child that ended without reading its input leaves the writer in a
  // write that will fail now that the read end is gone.
  writer.join();
  out_reader.join();
  err_reader.join();
  DWORD code = 0;
  if (!r.timed_out && ::GetExitCodeProcess(process.get(), &code)) {
    r.exit_code = static_cast<int>(code);
  }
  return r;
}

ProcessResult RunProcess(const std::string& program, std::vector<std::string> args,
                         std::map<std::string, std::string> env, std::string input) {
  ProcessOptions o;
  o.args = std::move(args);
  o.env = std::move(env);
  o.input = std::move(input);
  return RunProcess(program, o);
}

std::map<std::string, std::string> HermeticEnv(const std::string& home) {
  std::map<std::string, std::string> env{
      {"HOME", home}, {"NIMBARA_HOME", home}, {"USERPROFILE", home}};
  // What any Windows program may look for: the system's folders (sockets
  // fail to start without SystemRoot), the search path and temporary files.
  for (const char* name :
       {"SystemRoot", "SystemDrive", "windir", "PATH", "PATHEXT", "ComSpec", "TEMP", "TMP"}) {
    if (auto value = GetEnv(name)) env[name] = *value;
  }
  // Under wine the child is started by the same loader; it finds its prefix
  // and server through these.
  for (const char* name :
       {"WINEPREFIX", "WINELOADER", "WINEDEBUG", "WINEDLLOVERRIDES", "WINESERVER", "WINEDLLPATH"}) {
    if (auto value = GetEnv(name)) env[name] = *value;
  }
  return env;
}

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  std::random_device seed;
  std::mt19937_64 random(seed() ^ ::GetCurrentProcessId() ^ ::GetTickCount64());
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[32];
    ::swprintf(name, 32, L"kelvane-test-%08llx",
               static_cast<unsigned long long>(random() & 0xffffffffu));
    std::wstring dir = std::wstring(base, n) + name;
    if (::CreateDirectoryW(dir.c_str(), nullptr)) {
      path_ = U8String(std::filesystem::path(dir));
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary directory");
}

namespace {

// A test may leave names that Windows reads as something else: a drive
// ("C:x"), a trailing dot, a device's name. The library's removal joins with
// its path operator, which takes "C:x" for a path on drive C, so the tree
// goes through the "\\?\" form here, each name joined to its directory as
// text.
void removeVerbatim(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  const HANDLE listing = ::FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = dir + L"\\" + name;
      const DWORD attrs = found.dwFileAttributes;
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        removeVerbatim(child);
      } else if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
        ::RemoveDirectoryW(child.c_str());
      } else {
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(listing, &found));
    ::FindClose(listing);
  }
  ::RemoveDirectoryW(dir.c_str());
}

}  // namespace

TempDir::~TempDir() {
  if (keep_) return;
  removeVerbatim(L"\\\\?\\" + wide(path_));
}

}  // namespace testsupport
