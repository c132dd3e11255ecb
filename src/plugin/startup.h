#pragma once

namespace kelvane::plugin {

// Process start, before the entry reads its arguments: the colour decision,
// the locale and its translations, then the catalogue built in that language.
void Startup();

}  // namespace kelvane::plugin
