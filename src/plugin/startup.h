#pragma once

#include <string>
#include <string_view>

namespace kelvane::plugin {

// Process start, before the entry reads its arguments: the colour decision,
// the locale and its translations, then the catalogue built in that language.
void Startup();

// The locale the user set in the host's configuration file, given the file's
// text; empty when it names none or does not parse.
std::string HostLocaleIn(std::string_view text);

}  // namespace kelvane::plugin
