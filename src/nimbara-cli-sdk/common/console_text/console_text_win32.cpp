#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

#include "nimbara-cli-sdk/common/console_text/console_text.h"
#include "nimbara-cli-sdk/common/wide_text/wide_text.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace nbsdk::console_text {

HANDLE ConsoleOf(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) {
    return nullptr;
  }
  return handle;
}

namespace {

// Console output as UTF-16 through WriteConsoleW: the console's code page
// (often a legacy one such as 437 or 932) then plays no part.
void writeCharacters(HANDLE console, std::string_view utf8) {
  while (!utf8.empty()) {
    // Bounded pieces, cut on a character boundary.
    std::string_view piece = utf8.substr(0, 16384);
    if (piece.size() < utf8.size()) {
      const size_t cut = CompleteUTF8Prefix(piece);
      if (cut > 0) piece = piece.substr(0, cut);
    }
    utf8.remove_prefix(piece.size());
    const std::wstring wide = wide_text::Widen(piece);
    const wchar_t* at = wide.data();
    DWORD left = static_cast<DWORD>(wide.size());
    while (left > 0) {
      DWORD written = 0;
      if (!WriteConsoleW(console, at, left, &written, nullptr) || written == 0) return;
      at += written;
      left -= written;
    }
  }
}

// The stream buffer std::cout and std::cerr write through when their
// descriptor is a console. Unbuffered: every write reaches the console at
// once, as on a byte stream with unitbuf; only the tail of a character split
// across two writes waits for the next one.
class ConsoleBuffer final : public std::streambuf {
 public:
  ConsoleBuffer(HANDLE console, bool rendersSequences)
      : console_(console), dropSequences_(!rendersSequences) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (dropSequences_) {
      appendWithoutSequences(std::string_view(s, static_cast<size_t>(n)));
    } else {
      pending_.append(s, static_cast<size_t>(n));
    }
    const size_t complete = CompleteUTF8Prefix(pending_);
    writeCharacters(console_, std::string_view(pending_).substr(0, complete));
    pending_.erase(0, complete);
    return n;
  }

  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }

 private:
  // A console that cannot render colour sequences (before Windows 10) would
  // show them as litter around every coloured word: they are left out, and
  // the text comes out plain. A sequence is ESC "[", parameters, and a final
  // byte from "@" to "~"; it may straddle two writes.
  void appendWithoutSequences(std::string_view text) {
    for (char c : text) {
      switch (state_) {
        case State::Text:
          if (c == '\x1b') {
            state_ = State::Escape;
          } else {
            pending_.push_back(c);
          }
          break;
        case State::Escape:
          if (c == '[') {
            state_ = State::Sequence;
          } else {
            state_ = State::Text;
            pending_.push_back('\x1b');
            pending_.push_back(c);
          }
          break;
        case State::Sequence:
          if (c >= '@' && c <= '~') state_ = State::Text;
          break;
      }
    }
  }

  enum class State { Text, Escape, Sequence };

  HANDLE console_;
  bool dropSequences_;
  State state_ = State::Text;
  std::string pending_;
};

void useConsoleBuffer(std::ostream& stream, int fd) {
  HANDLE console = ConsoleOf(fd);
  if (console == nullptr) return;
  DWORD mode = 0;
  GetConsoleMode(console, &mode);
  // Colour sequences are rendered by the console itself from Windows 10 on;
  // an older console refuses the mode.
  const bool renders = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                       SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  // Lives as long as the process: the streams are used until exit.
  static ConsoleBuffer* buffers[3] = {};
  buffers[fd] = new ConsoleBuffer(console, renders);
  stream.flush();
  stream.rdbuf(buffers[fd]);
}

}  // namespace

void PrepareStandardStreams() {
  // The C runtime would turn every line feed into CR LF on the way out, and
  // drop CRs on the way in; the program's output is exact bytes.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  useConsoleBuffer(std::cout, 1);
  useConsoleBuffer(std::cerr, 2);
}

bool WriteToConsole(int fd, std::string_view utf8) {
  HANDLE console = ConsoleOf(fd);
  if (console == nullptr) return false;
  writeCharacters(console, utf8);
  return true;
}

}  // namespace nbsdk::console_text
