#pragma once

// Help texts are written as small templates with the actions {{.Field}},
// {{.}}, {{with X}}...{{end}} and {{range X}}...{{end}}: enough for a command's
// help, and kept as text so a translated heading is just a different string.

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "nimbara-cli-sdk/common/cli/command.h"
#include "nimbara-cli-sdk/common/errors/error.h"

namespace nbsdk::cli {

struct TemplateValue {
  using List = std::vector<TemplateValue>;
  using Object = std::vector<std::pair<std::string, TemplateValue>>;

  std::variant<std::string, List, Object> v;

  TemplateValue() = default;
  TemplateValue(std::string s) : v(std::move(s)) {}    // NOLINT: implicit by design
  TemplateValue(const char* s) : v(std::string(s)) {}  // NOLINT: implicit by design
  static TemplateValue MakeList(List l) {
    TemplateValue t;
    t.v = std::move(l);
    return t;
  }
  static TemplateValue MakeObject(Object o) {
    TemplateValue t;
    t.v = std::move(o);
    return t;
  }
};

// Fills the template with `dot`. Fails on a malformed template or a field that
// `dot` does not have.
Result<std::string> ExecuteTemplate(std::string_view tmpl, const TemplateValue& dot);

// The fields a command's help template can name: Name, ShortName, Usage,
// Description, Category and Flags (each flag as its help line).
TemplateValue CommandTemplateData(const Command& command);

// A command's help: the template filled for the command, with its tab-separated
// cells aligned into columns.
Result<std::string> RenderCommandHelp(std::string_view tmpl, const Command& command);

}  // namespace nbsdk::cli
