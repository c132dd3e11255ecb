#pragma once

// The text a merge writes for a kubeconfig. The Kubernetes tools read YAML
// 1.1: to them U+0085, U+2028 and U+2029 end a line like a line feed does,
// and a plain `2024`, `1.10`, `yes`, `off` or `2024-01-01` is a number, a
// boolean or a time rather than a text. A writer that leaves such texts plain
// lets a downloaded text start lines of its own (keys the merge never took)
// and turns the user's own quoted values into numbers that make the whole
// file unreadable to them.

#include <yaml-cpp/yaml.h>

#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace kelvane::resources::pellor {

// `doc`, a mapping, in block style. Every text (a scalar that was quoted or
// tagged as a text where it was read, or one the program set) reads back
// through a YAML 1.1 reader, and through yaml-cpp, as the same text: it is
// written plain only when nothing else could be read from it, else
// double-quoted with every control and line break escaped. A scalar that was
// plain where it was read keeps its plain form when it is a plain word, so a
// number stays a number and a boolean a boolean. Other tags are kept.
nbsdk::Result<std::string> WriteKubeConfigYAML(const YAML::Node& doc);

// True when `text` is UTF-8 without a control character (C0, the tab
// included, DEL, C1), a line break of any kind (U+0085, U+2028 and U+2029
// besides the controls) or anything else YAML cannot carry raw.
bool PlainText(std::string_view text);

}  // namespace kelvane::resources::pellor
