#pragma once

// The names Windows does not keep as they are written. A bundle is unpacked
// and its kubeconfig merged on every system alike, so these rules are pure
// text and hold everywhere: no bundle the service makes comes near them, and
// one that does is refused on Linux as it would be on Windows.

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::resources::pellor {

// True for a name that Windows opens as a device (CON, PRN, AUX, NUL, COM0
// to COM9, LPT0 to LPT9, the ports with a superscript digit, CONIN$,
// CONOUT$) in whatever folder it stands: without regard to case, and with
// any extension or blanks after it ("nul.yml", "NUL ", "nul.").
bool WindowsDeviceName(std::string_view part);

// Why a single name (no separators) would not name a file of its own on
// Windows, or nothing when it would: a device, a colon (a drive, or a
// stream of another file), a character Windows refuses in names, or a
// trailing dot or blank, which Windows drops so that the name becomes
// another one.
std::optional<std::string> WindowsNameFault(std::string_view part);

}  // namespace kelvane::resources::pellor
