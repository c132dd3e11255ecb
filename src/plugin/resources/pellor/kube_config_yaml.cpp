#include "plugin/resources/pellor/kube_config_yaml.h"

#include <cstdint>
#include <optional>

#include "nimbara-cli-sdk/common/ascii/ascii.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"

namespace kelvane::resources::pellor {
namespace {

using nbsdk::terminal::UTF8Length;

uint32_t codePoint(std::string_view text, size_t at, size_t length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    case 3:
      return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    default:
      return (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 |
             (byte(3) & 0x3Fu);
  }
}

// What YAML carries raw: its printable set, less what YAML 1.1 takes as a
// line break and the byte order mark, which a reader may drop.
bool rawInYAML(uint32_t c) {
  if (c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0xFEFF) return false;
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Bytes a plain word may hold: a number, a boolean, a host, a path, a name,
// base64. Nothing in it starts a comment, a flow collection, a quote, an
// anchor or a tag.
bool wordByte(char c) {
  return nbsdk::ascii::IsAlnum(c) ||
         std::string_view("._/\\+=@~:-").find(c) != std::string_view::npos;
}

bool word(std::string_view s) {
  if (s.empty() || s.back() == ':') return false;
  for (char c : s)
    if (!wordByte(c)) return false;
  // "-" alone starts a list entry, ":" a mapping value, "@" nothing yet.
  return s != "-" && s.front() != ':' && s.front() != '@';
}

// A text that every YAML reader takes as that text when written plain: a
// word that starts with a letter or a slash (so no number, time, null or
// infinity) and is none of YAML 1.1's booleans or nulls.
bool plainText(std::string_view s) {
  if (!word(s)) return false;
  if (!nbsdk::ascii::IsAlpha(s.front()) && s.front() != '/') return false;
  const std::string lower = nbsdk::ascii::Lower(s);
  for (const char* reserved : {"y", "n", "yes", "no", "true", "false", "on", "off", "null"})
    if (lower == reserved) return false;
  return true;
}

void hex(std::string& out, char kind, uint32_t c, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += '\\';
  out += kind;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(c >> shift) & 0xF];
}

// A double-quoted scalar: YAML's escapes for every character it cannot
// carry raw (U+0085 as \x85: yaml-cpp reads \N as a lone byte). A byte that is not UTF-8 has no
// escape (YAML's \x names a character, not a byte) and goes out as it came in.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const size_t n = UTF8Length(s, i);
    if (n == 0) {
      out += s[i++];
      continue;
    }
    const uint32_t c = codePoint(s, i, n);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (rawInYAML(c)) {
      out.append(s.substr(i, n));
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == 0x2028) {
      out += "\\L";
    } else if (c == 0x2029) {
      out += "\\P";
    } else if (c <= 0xFF) {
      hex(out, 'x', c, 2);
    } else if (c <= 0xFFFF) {
      hex(out, 'u', c, 4);
    } else {
      hex(out, 'U', c, 8);
    }
    i += n;
  }
  return out + "\"";
}

bool tagByte(char c) {
  return nbsdk::ascii::IsAlnum(c) || std::string_view("-_.:/~%").find(c) != std::string_view::npos;
}

// The tag to write before a node, with its blank; empty for none. yaml-cpp
// gives "?" for a plain node, "!" for a quoted scalar and "" for a node the
// program made: none of them is written.
std::optional<std::string> tagOf(const YAML::Node& n) {
  const std::string& tag = n.Tag();
  if (tag.empty() || tag == "?" || tag == "!") return std::string();
  constexpr std::string_view kCore = "tag:yaml.org,2002:";
  if (tag == std::string(kCore) + "str" && n.IsScalar()) return std::string();
  for (char c : tag)
    if (!tagByte(c) && c != ',' && c != '!') return std::nullopt;
  if (tag.starts_with(kCore)) {
    const std::string_view rest = std::string_view(tag).substr(kCore.size());
    for (char c : rest)
      if (!tagByte(c)) return std::nullopt;
    return "!!" + std::string(rest) + " ";
  }
  if (tag.front() == '!') {
    for (char c : std::string_view(tag).substr(1))
      if (!tagByte(c)) return std::nullopt;
    return tag + " ";
  }
  for (char c : tag)
    if (!tagByte(c) && c != ',') return std::nullopt;
  return "!<" + tag + "> ";
}

// A scalar as it is written: a plain word stays plain when it was plain; any
// other scalar is a text.
std::string scalar(const YAML::Node& n) {
  const std::string& s = n.Scalar();
  const bool wasPlain = n.Tag() == "?";
  if ((wasPlain && word(s)) || plainText(s)) return s;
  return quoted(s);
}

class Writer {
 public:
  nbsdk::MaybeError Map(const YAML::Node& n, int indent, bool inlineFirst) {
    bool first = true;
    for (const auto& item : n) {
      if (!first || !inlineFirst) pad(indent);
      first = false;
      if (!item.first.IsScalar())
        return nbsdk::Error("a mapping's key is not a text, which a kubeconfig never has");
      const auto keyTag = tagOf(item.first);
      if (!keyTag) return badTag(item.first);
      out_ += *keyTag + scalar(item.first) + ":";
      if (auto failure = value(item.second, indent, /*inSequence=*/false)) return failure;
    }
    return std::nullopt;
  }

  std::string Text() && { return std::move(out_); }

 private:
  nbsdk::MaybeError Sequence(const YAML::Node& n, int indent, bool inlineFirst) {
    bool first = true;
    for (const auto& item : n) {
      if (!first || !inlineFirst) pad(indent);
      first = false;
      out_ += "-";
      if (auto failure = value(item, indent, /*inSequence=*/true)) return failure;
    }
    return std::nullopt;
  }

  // After "key:" or "-": the rest of the line, and the lines below. A map's
  // sequence is indented under its key, as a sequence's entries are.
  nbsdk::MaybeError value(const YAML::Node& n, int indent, bool inSequence) {
    const auto tag = tagOf(n);
    if (!tag) return badTag(n);
    const bool tagged = !tag->empty();
    if (tagged) out_ += " " + tag->substr(0, tag->size() - 1);
    switch (n.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        out_ += tagged ? "\n" : " null\n";
        return std::nullopt;
      case YAML::NodeType::Scalar:
        out_ += " " + scalar(n) + "\n";
        return std::nullopt;
      case YAML::NodeType::Map:
      case YAML::NodeType::Sequence: {
        if (n.size() == 0) {
          out_ += n.IsMap() ? " {}\n" : " []\n";
          return std::nullopt;
        }
        // A sequence's entry starts on the line of its "-".
        const bool sameLine = inSequence && !tagged;
        out_ += sameLine ? " " : "\n";
        return n.IsMap() ? Map(n, indent + 2, sameLine) : Sequence(n, indent + 2, sameLine);
      }
    }
    return std::nullopt;
  }

  static nbsdk::Error badTag(const YAML::Node& n) {
    return nbsdk::Error("the tag " + nbsdk::strfmt::Quote(n.Tag()) + " cannot be written back");
  }

  void pad(int indent) { out_.append(static_cast<size_t>(indent), ' '); }

  std::string out_;
};

}  // namespace

nbsdk::Result<std::string> WriteKubeConfigYAML(const YAML::Node& doc) {
  if (!doc.IsMap()) return nbsdk::Error("a kubeconfig is a mapping");
  Writer writer;
  if (auto failure = writer.Map(doc, 0, false)) return *failure;
  return std::move(writer).Text();
}

bool PlainText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = UTF8Length(text, i);
    if (n == 0 || !rawInYAML(codePoint(text, i, n))) return false;
    i += n;
  }
  return true;
}

}  // namespace kelvane::resources::pellor
