#pragma once

// UTF-8, the program's text, to and from UTF-16, the text of the Windows
// API's wide functions. Only Windows sources use these (there is no POSIX
// counterpart to build).

#include <string>
#include <string_view>

namespace nbsdk::wide_text {

// Invalid UTF-8 becomes replacement characters.
std::wstring Widen(std::string_view utf8);
// Unpaired surrogates become replacement characters.
std::string Narrow(std::wstring_view utf16);

// The system's own text for an error code (from GetLastError), in UTF-8
// and without the line end and closing period that the system adds, so
// that it can end a message of ours; "error N" when the system has none.
std::string SystemMessage(unsigned long code);

}  // namespace nbsdk::wide_text
