/*
 * Converts text through the Windows API in two calls, the first to measure and the second to fill
 * a string of exactly that size. Empty input returns early, because the API reports a zero length
 * as an error. SystemMessage passes the system's wide text through Narrow.
 */
#include <windows.h>

#include "nimbara-cli-sdk/common/wide_text/wide_text.h"

namespace nbsdk::wide_text {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string SystemMessage(unsigned long code) {
  wchar_t* msg = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and writes its address into `msg`, hence
  // the cast; the buffer must go back through LocalFree, after Narrow has copied it.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string text = n > 0 && msg ? Narrow(std::wstring_view(msg, n)) : "";
  if (msg) ::LocalFree(msg);
  // "Access is denied.\r\n" loses its last three characters here.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace nbsdk::wide_text
