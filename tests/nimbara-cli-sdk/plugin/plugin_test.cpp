/*
 * Pins the bytes MetadataJSON writes for a plugin's metadata. One test compares them with a
 * literal, the other with libraryJSON(), which builds the same document through nlohmann's
 * ordered_json. For the second test sample() places one awkward text in several fields, so the
 * escaping is checked in each of these places.
 */
#include "nimbara-cli-sdk/plugin/plugin.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace nbsdk::plugin {
namespace {

// The text lands in the namespace, command and flag descriptions, twice after a prefix and once
// alone. The second command adds empty strings and an empty flag list, so those forms are compared
// in each run too.
PluginMetadata sample(const std::string& text) {
  PluginMetadata m;
  m.Name = "kl";
  m.Version = {1, 2, 345};
  m.MinCliVersion = {0, 0, 1};
  m.Namespaces = {{"kl", "Plug-in " + text}};
  m.Commands = {
      {"kl", "cluster-rm", "", "Delete " + text, "nb kl cluster-rm NAME",
       {{"force", "No prompt", false}, {"name", text, true}}},
      {"kl", "clusters", "c", "", "", {}},
  };
  return m;
}

// What the JSON library writes for the same document: the host's reader was
// built against these bytes.
std::string libraryJSON(const PluginMetadata& m) {
  using nlohmann::ordered_json;
  // ordered_json keeps keys as inserted; the plain json type would sort them and put Build before
  // Major.
  const auto version = [](const VersionType& v) {
    return ordered_json{{"Major", v.Major}, {"Minor", v.Minor}, {"Build", v.Build}};
  };
  // Starting from array() matters when there is nothing to add: a default-made value would be
  // written as null, not []. The commands and flags lists below start this way for the same
  // reason.
  ordered_json namespaces = ordered_json::array();
  for (const auto& ns : m.Namespaces)
    namespaces.push_back({{"Name", ns.Name}, {"Description", ns.Description}});
  ordered_json commands = ordered_json::array();
  for (const auto& c : m.Commands) {
    ordered_json flags = ordered_json::array();
    for (const auto& f : c.Flags)
      flags.push_back({{"Name", f.Name}, {"Description", f.Description}, {"HasValue", f.HasValue}});
    commands.push_back({{"Namespace", c.Namespace}, {"Name", c.Name}, {"Alias", c.Alias},
                        {"Description", c.Description}, {"Usage", c.Usage},
                        {"Flags", std::move(flags)}});
  }
  ordered_json doc = {{"Name", m.Name},
                      {"Version", version(m.Version)},
                      {"MinCliVersion", version(m.MinCliVersion)},
                      {"Namespaces", std::move(namespaces)},
                      {"Commands", std::move(commands)}};
  // -1 puts the document on one line, false leaves non-ASCII characters unescaped, and replace
  // writes U+FFFD for bytes that are not UTF-8, where the default handler would throw.
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(MetadataJSON, IsCompactWithEveryKeyInFieldOrder) {
  // MinCliVersion and Namespaces are left unset to show that they are still written, as zeros and
  // as [].
  PluginMetadata m;
  m.Name = "kl";
  m.Version = {1, 0, 7};
  m.Commands = {{"kl", "api", "", "Set", "nb kl api", {{"k", "Insecure", false}}}};
  EXPECT_EQ(MetadataJSON(m),
            R"({"Name":"kl","Version":{"Major":1,"Minor":0,"Build":7},)"
            R"("MinCliVersion":{"Major":0,"Minor":0,"Build":0},"Namespaces":[],)"
            R"("Commands":[{"Namespace":"kl","Name":"api","Alias":"","Description":"Set",)"
            R"("Usage":"nb kl api","Flags":[{"Name":"k","Description":"Insecure","HasValue":false}]}]})");
}

TEST(MetadataJSON, WritesEveryTextAsTheJSONLibraryDoes) {
  const std::string texts[] = {
      "plain",
      "",
      "quote \" backslash \\ slash /",
      "controls \b\f\n\r\t \x01\x1f and delete \x7f",
      "\u00e9t\u00e9 \u30af\u30e9\u30b9\u30bf\u30fc \U0001F600",
      // Not UTF-8: a lone continuation byte, a cut sequence, an overlong
      // form and a surrogate. The library replaces them.
      "bad \x80 byte",
      "cut \xE3\x82",
      "overlong \xC0\xAF",
      "surrogate \xED\xA0\x80",
  };
  for (const std::string& text : texts) {
    const PluginMetadata m = sample(text);
    EXPECT_EQ(MetadataJSON(m), libraryJSON(m)) << text;
  }
}

}  // namespace
}  // namespace nbsdk::plugin
