#pragma once

// The program's text is UTF-8 and its line ends are line feeds, byte for
// byte, on every platform. This is where the standard streams are made to
// carry it unchanged, and where a console that expects characters rather
// than bytes gets them.

#include <cstddef>
#include <string_view>

namespace nbsdk::console_text {

// Called once at the start of the process, before anything is written:
// standard input, output and error pass bytes unchanged (no line-feed
// translation), and a console on standard output or error shows UTF-8 text
// as the characters it encodes whatever its code page, with colour
// sequences rendered. Nothing to do where the streams are byte streams
// already.
void PrepareStandardStreams();

// Writes the text to descriptor `fd` as characters when it is a console that
// needs that, and returns true; false (writing nothing) for anything else,
// which then takes the bytes as they are.
bool WriteToConsole(int fd, std::string_view utf8);

// The length of the longest prefix of `text` that does not end inside a
// UTF-8 sequence: a writer that converts text in pieces keeps the rest for
// the next piece, so a character split across two writes is not garbled.
// Bytes that are not valid UTF-8 count as complete (they are shown as
// replacement characters, not held back).
size_t CompleteUTF8Prefix(std::string_view text);

#ifdef _WIN32
// The console behind descriptor `fd`, for input or output, as a Windows
// HANDLE; nullptr for anything else: a file, a pipe, the NUL device.
void* ConsoleOf(int fd);
#endif

}  // namespace nbsdk::console_text
