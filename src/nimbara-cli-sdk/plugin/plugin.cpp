/*
 * Builds the names under which commands are known and writes a plug-in's metadata as compact JSON.
 * MetadataJSON first tries writeMetadata, which appends everything to one string; a text that
 * appendText rejects sends false up through every caller. The partial string is then abandoned and
 * the same content is built as an ordered_json document. Keys and their order must agree on both
 * paths, so a new field has to be added to each.
 */
#include "nimbara-cli-sdk/plugin/plugin.h"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <utility>

#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"

namespace nbsdk::plugin {
namespace {

std::string TrimSpace(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  // Both positions are inclusive, hence the plus one: " ab " has b = 1 and e = 2, giving length 2.
  return s.substr(b, e - b + 1);
}

nlohmann::ordered_json VersionJSON(const VersionType& v) {
  return {{"Major", v.Major}, {"Minor", v.Minor}, {"Build", v.Build}};
}

}  // namespace

std::string VersionType::String() const {
  return strfmt::Sprintf("%d.%d.%d", Major, Minor, Build);
}

std::string Command::FullName() const {
  // An empty namespace or name leaves a blank at one end, which trimming removes: "" and "list"
  // give "list".
  return TrimSpace(Namespace + " " + Name);
}

std::vector<std::string> Command::FullNames() const {
  std::vector<std::string> names{FullName()};
  // Without the test, an empty alias would add the bare namespace as a name of the command. The
  // full name stays first in the list.
  if (!Alias.empty()) names.push_back(TrimSpace(Namespace + " " + Alias));
  return names;
}

namespace {

// The metadata is what the host asks for most often, so it is written
// straight out rather than built as a document and then dumped; the bytes
// are the ones the library writes. A text that is not valid UTF-8 makes
// this return false and the library's path is taken, which replaces the
// damaged bytes.
bool appendText(std::string& out, std::string_view text) {
  // On failure the opening quote and any text before the damaged byte remain in `out`, so the
  // caller must discard the string.
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain char may be signed, in which case bytes from 0x80 up would compare as negative and
    // land among the control characters.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = terminal::UTF8Length(text, i);
      if (n == 0) return false;
      // A whole multi-byte character is copied unescaped. `i` then already stands on the next one,
      // so the `continue` skips the increment at the loop's end.
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return true;
}

// `"key":"text"` members joined by commas.
bool appendMembers(std::string& out,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  bool first = true;
  for (const auto& [key, text] : members) {
    if (!first) out += ',';
    first = false;
    out += '"';
    // Keys go out unescaped, so they must be literals free of quotes, backslashes and control
    // characters.
    out += key;
    out += "\":";
    if (!appendText(out, text)) return false;
  }
  return true;
}

// Holds only numbers besides the key, so unlike the text writers it cannot fail.
void appendVersion(std::string& out, std::string_view key, const VersionType& v) {
  out += '"';
  out += key;
  out += "\":{\"Major\":" + std::to_string(v.Major) + ",\"Minor\":" + std::to_string(v.Minor) +
         ",\"Build\":" + std::to_string(v.Build) + "}";
}

// Separators between groups of members are written here, because appendMembers puts commas only
// between its own members.
bool writeMetadata(std::string& out, const PluginMetadata& m) {
  out += '{';
  if (!appendMembers(out, {{"Name", m.Name}})) return false;
  out += ',';
  appendVersion(out, "Version", m.Version);
  out += ',';
  appendVersion(out, "MinCliVersion", m.MinCliVersion);
  out += ",\"Namespaces\":[";
  for (std::size_t i = 0; i < m.Namespaces.size(); ++i) {
    const Namespace& ns = m.Namespaces[i];
    // The comma belongs to the opening of each later element, so one element gives [{...}] and an
    // empty list stays [].
    out += i == 0 ? "{" : ",{";
    if (!appendMembers(out, {{"Name", ns.Name}, {"Description", ns.Description}})) return false;
    out += '}';
  }
  out += "],\"Commands\":[";
  for (std::size_t i = 0; i < m.Commands.size(); ++i) {
    const Command& c = m.Commands[i];
    out += i == 0 ? "{" : ",{";
    if (!appendMembers(out, {{"Namespace", c.Namespace},
                             {"Name", c.Name},
                             {"Alias", c.Alias},
                             {"Description", c.Description},
                             {"Usage", c.Usage}}))
      return false;
    out += ",\"Flags\":[";
    for (std::size_t k = 0; k < c.Flags.size(); ++k) {
      const Flag& f = c.Flags[k];
      out += k == 0 ? "{" : ",{";
      if (!appendMembers(out, {{"Name", f.Name}, {"Description", f.Description}})) return false;
      // A JSON boolean, not a text, so it bypasses appendMembers and brings its own comma and
      // closing brace.
      out += f.HasValue ? ",\"HasValue\":true}" : ",\"HasValue\":false}";
    }
    out += "]}";
  }
  out += "]}";
  return true;
}

}  // namespace

std::string MetadataJSON(const PluginMetadata& m) {
  std::string out;
  // Room set aside once spares repeated growth while appending; longer metadata still grows the
  // string.
  out.reserve(16 * 1024);
  if (writeMetadata(out, m)) return out;
  using nlohmann::ordered_json;
  // Made an array explicitly, since a default value is null and an empty list would then be dumped
  // as null instead of [].
  ordered_json namespaces = ordered_json::array();
  for (const auto& ns : m.Namespaces)
    namespaces.push_back({{"Name", ns.Name}, {"Description", ns.Description}});
  ordered_json commands = ordered_json::array();
  for (const auto& c : m.Commands) {
    ordered_json flags = ordered_json::array();
    for (const auto& f : c.Flags)
      flags.push_back({{"Name", f.Name}, {"Description", f.Description}, {"HasValue", f.HasValue}});
    commands.push_back({{"Namespace", c.Namespace},
                        {"Name", c.Name},
                        {"Alias", c.Alias},
                        {"Description", c.Description},
                        {"Usage", c.Usage},
                        {"Flags", std::move(flags)}});
  }
  // ordered_json keeps insertion order, where the library's default object type would sort the
  // keys and differ from writeMetadata's output.
  ordered_json doc = {{"Name", m.Name},
                      {"Version", VersionJSON(m.Version)},
                      {"MinCliVersion", VersionJSON(m.MinCliVersion)},
                      {"Namespaces", std::move(namespaces)},
                      {"Commands", std::move(commands)}};
  // Texts come from our own bundles and are valid UTF-8; replacing rather than
  // throwing keeps a damaged text from taking the metadata down with it.
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace nbsdk::plugin
