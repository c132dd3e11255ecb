/*
 * Starts a child with CreateProcessW, waits for it and gives its exit code, converting between the
 * UTF-8 strings of the interface and the wide strings of the system calls. Run and Capture share
 * startAndWait; Capture hands it the write end of a pipe and a callback that drains the read end
 * before the wait, since a child blocked on a full pipe would never exit. Windows passes arguments
 * as one line of text, so the list is quoted into a single command line first.
 */
#include <windows.h>

#include <functional>
#include <string>

#include "devhost/process.h"

namespace devhost::process {
namespace {

// The first call measures, the second fills. Empty text returns early because the conversion
// treats a length of zero as an error.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// Reads the thread's last error, so it must run before another system call can overwrite it.
nbsdk::Error systemError(const std::string& what) {
  return nbsdk::Error(what + ": error " + std::to_string(GetLastError()));
}

// One argument quoted so that the child's runtime splits it back unchanged:
// backslashes only matter when a quote follows them.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  // An empty argument needs its quotes, or it would vanish from the line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote itself: one backslash
    // and a quote become three backslashes and a quote. Before other characters they stay as they
    // are.
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // The closing quote follows these, so they are doubled to keep it from being escaped: a trailing
  // single backslash becomes two.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring commandLine(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line;
  appendQuoted(line, widen(program));
  for (const std::string& a : args) {
    line += L' ';
    appendQuoted(line, widen(a));
  }
  return line;
}

// Handles every console event by ignoring it. A handler routine, unlike the
// console's ignore flag, is not inherited by the child.
BOOL WINAPI ignoreConsoleEvent(DWORD) {
  // TRUE ends the handler chain, so the default handler, which would end the host, is not reached.
  return TRUE;
}

nbsdk::Result<int> startAndWait(const std::string& program, const std::vector<std::string>& args,
                                HANDLE out, const std::function<void()>& whileRunning) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (out != nullptr) {
    // The flag makes the child take all three handles from this structure, so input and error must
    // be filled in as well.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it needs a modifiable buffer.
  std::wstring line = commandLine(program, args);
  const std::wstring path = widen(program);
  if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return systemError("cannot start " + program);
  }
  CloseHandle(info.hThread);
  if (whileRunning) whileRunning();
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  // Codes above INT_MAX turn negative, as 0xC0000005 does.
  return static_cast<int>(code);
}

}  // namespace

std::string SelfPath(const std::string& argv0) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return argv0;
    // On success `n` leaves out the terminator and is below the buffer size; a cut path gives the
    // full size, and the buffer doubles, from 260 to 520 and so on.
    if (n < buffer.size()) {
      buffer.resize(n);
      return narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string ExecutableFileName(const std::string& base) {
  return base + ".exe";
}

nbsdk::Result<int> Run(const std::string& program, const std::vector<std::string>& args) {
  // The console's Ctrl+C reaches every process attached to it; the plug-in
  // decides what it means, and the host only reports how the plug-in ended.
  SetConsoleCtrlHandler(ignoreConsoleEvent, TRUE);
  nbsdk::Result<int> code = startAndWait(program, args, nullptr, nullptr);
  SetConsoleCtrlHandler(ignoreConsoleEvent, FALSE);
  return code;
}

nbsdk::Result<Captured> Capture(const std::string& program, const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return systemError("cannot make a pipe");
  // Only the write end goes to the child.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  Captured captured;
  auto readAll = [&]() {
    CloseHandle(writeEnd);
    writeEnd = nullptr;
    char chunk[8192];
    DWORD got = 0;
    // Once the last write end closes, ReadFile fails with a broken pipe: the normal end of the
    // output.
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      captured.Out.append(chunk, got);
    }
  };
  nbsdk::Result<int> code = startAndWait(program, args, writeEnd, readAll);
  // Still set only when the child did not start and readAll never ran.
  if (writeEnd != nullptr) CloseHandle(writeEnd);
  CloseHandle(readEnd);
  if (!code) return code.Err();
  captured.ExitCode = *code;
  return captured;
}

}  // namespace devhost::process
