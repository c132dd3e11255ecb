/*
 * Turns a help template into text in two passes: a recursive parser builds a tree of nodes, then a
 * recursive walk appends output while the current value, the dot, narrows inside with and range
 * bodies. For a command's help, the command is first turned into a template object, and the filled
 * text has its tabs aligned last. An error in either pass is returned in place of the text, so
 * partial output never reaches the caller.
 */
#include "nimbara-cli-sdk/common/cli/help_template.h"

#include <cctype>
#include <optional>

#include "nimbara-cli-sdk/common/ascii/ascii.h"
#include "nimbara-cli-sdk/common/cli/tabwriter.h"

namespace nbsdk::cli {
namespace {

struct Node {
  enum class Kind { Text, Field, With, Range };
  Kind kind = Kind::Text;
  std::string text;        // Text: the text; others: the field path ("" for ".")
  std::vector<Node> body;  // With, Range
};

// Holds a view of the template, which must outlive the parser; the nodes copy what they need from
// it.
class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  Result<std::vector<Node>> Parse() {
    std::vector<Node> nodes;
    auto err = ParseList(nodes, /*nested=*/false);
    if (err) return *err;
    return nodes;
  }

 private:
  // Parses until the end of input or, when nested, until {{end}}.
  MaybeError ParseList(std::vector<Node>& out, bool nested) {
    // Nested calls share pos_: an inner call leaves it just past its {{end}}, and the outer loop
    // goes on from there.
    while (pos_ < t_.size()) {
      size_t open = t_.find("{{", pos_);
      if (open == std::string_view::npos) {
        out.push_back({Node::Kind::Text, std::string(t_.substr(pos_)), {}});
        pos_ = t_.size();
        break;
      }
      if (open > pos_)
        out.push_back({Node::Kind::Text, std::string(t_.substr(pos_, open - pos_)), {}});
      // For "a{{.B}}c", open is 1 and close is 5, so the action is the 2 characters from 3, and
      // pos_ becomes 7.
      size_t close = t_.find("}}", open + 2);
      if (close == std::string_view::npos) return Error("template: unclosed action");
      std::string_view action = ascii::TrimSpace(t_.substr(open + 2, close - open - 2));
      pos_ = close + 2;
      if (action == "end") {
        if (!nested) return Error("template: unexpected {{end}}");
        return std::nullopt;
      }
      // The space is part of the match, so a bare {{with}} falls through and fails as an unknown
      // action.
      if (action.starts_with("with ") || action.starts_with("range ")) {
        bool with = action.starts_with("with ");
        std::string_view arg = ascii::TrimSpace(action.substr(with ? 5 : 6));
        auto field = FieldPath(arg);
        if (!field) return Error("template: bad argument in {{" + std::string(action) + "}}");
        Node n{with ? Node::Kind::With : Node::Kind::Range, *field, {}};
        if (auto err = ParseList(n.body, /*nested=*/true)) return err;
        out.push_back(std::move(n));
        continue;
      }
      auto field = FieldPath(action);
      if (!field) return Error("template: unknown action {{" + std::string(action) + "}}");
      out.push_back({Node::Kind::Field, *field, {}});
    }
    if (nested) return Error("template: missing {{end}}");
    return std::nullopt;
  }

  // "." gives "", ".Name" gives "Name"; anything else is not a field.
  static std::optional<std::string> FieldPath(std::string_view s) {
    if (s == ".") return std::string();
    if (s.size() < 2 || s[0] != '.') return std::nullopt;
    for (char c : s.substr(1))
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return std::nullopt;
    return std::string(s.substr(1));
  }

  std::string_view t_;
  size_t pos_ = 0;
};

// An object counts as true even when it has no fields; only an empty string or list is false.
bool Truthy(const TemplateValue& v) {
  if (auto* s = std::get_if<std::string>(&v.v)) return !s->empty();
  if (auto* l = std::get_if<TemplateValue::List>(&v.v)) return !l->empty();
  return true;
}

// A list of "a" and "b" prints as "[a b]", an object with Name "x" as "[Name:x]"; a lone string
// gets no brackets.
std::string Print(const TemplateValue& v) {
  if (auto* s = std::get_if<std::string>(&v.v)) return *s;
  std::string out = "[";
  if (auto* l = std::get_if<TemplateValue::List>(&v.v)) {
    for (size_t i = 0; i < l->size(); ++i) {
      if (i) out += ' ';
      out += Print((*l)[i]);
    }
  } else {
    const auto& o = std::get<TemplateValue::Object>(v.v);
    for (size_t i = 0; i < o.size(); ++i) {
      if (i) out += ' ';
      out += o[i].first + ":" + Print(o[i].second);
    }
  }
  return out + "]";
}

// The pointer leads into `dot`, so it is valid only as long as that value. Only the current dot is
// searched: inside a with or range body the outer fields are out of reach.
Result<const TemplateValue*> Lookup(const TemplateValue& dot, const std::string& field) {
  if (field.empty()) return &dot;
  if (auto* o = std::get_if<TemplateValue::Object>(&dot.v)) {
    for (const auto& [name, value] : *o)
      if (name == field) return &value;
  }
  return Error("template: can't evaluate field " + field);
}

MaybeError Execute(const std::vector<Node>& nodes, const TemplateValue& dot, std::string& out) {
  for (const auto& n : nodes) {
    if (n.kind == Node::Kind::Text) {
      out += n.text;
      continue;
    }
    auto value = Lookup(dot, n.text);
    if (!value) return value.Err();
    // The first star unwraps the Result, the second follows the pointer.
    const TemplateValue& v = **value;
    switch (n.kind) {
      case Node::Kind::Field:
        out += Print(v);
        break;
      case Node::Kind::With:
        if (Truthy(v)) {
          if (auto err = Execute(n.body, v, out)) return err;
        }
        break;
      case Node::Kind::Range:
        // A list runs the body once per item with the item as dot. An empty string renders
        // nothing, while a non-empty string or an object is an error.
        if (auto* l = std::get_if<TemplateValue::List>(&v.v)) {
          for (const auto& item : *l)
            if (auto err = Execute(n.body, item, out)) return err;
        } else if (Truthy(v)) {
          return Error("template: range can't iterate over " + Print(v));
        }
        break;
      case Node::Kind::Text:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> ExecuteTemplate(std::string_view tmpl, const TemplateValue& dot) {
  auto nodes = Parser(tmpl).Parse();
  if (!nodes) return nodes.Err();
  std::string out;
  if (auto err = Execute(*nodes, dot, out)) return *err;
  return out;
}

TemplateValue CommandTemplateData(const Command& command) {
  TemplateValue::List flags;
  // Each flag becomes a finished line holding a tab, so a template prints it with {{.}} inside a
  // range.
  for (const auto& f : command.Flags) flags.emplace_back(f.String());
  return TemplateValue::MakeObject({
      {"Name", command.Name},
      {"ShortName", command.ShortName},
      {"Usage", command.Usage},
      {"Description", command.Description},
      {"Category", command.Category},
      {"Flags", TemplateValue::MakeList(std::move(flags))},
  });
}

Result<std::string> RenderCommandHelp(std::string_view tmpl, const Command& command) {
  auto text = ExecuteTemplate(tmpl, CommandTemplateData(command));
  if (!text) return text.Err();
  // Alignment has to follow the filling, since a column's width depends on the text of all its
  // lines.
  return AlignTabs(*text);
}

}  // namespace nbsdk::cli
