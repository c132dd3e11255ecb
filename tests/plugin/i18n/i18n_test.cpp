/*
 * Checks the translation bundles built into the plug-in and the code that turns a message id into
 * shown text. The tests follow that path in order: finding and unpacking an asset, filling
 * placeholders, installing a translate function for T, and reading a bundle. The last tests
 * compare the real bundles with the id list below and with each other. The installed translate
 * function is shared state, so the tests that use T run in a fixture that resets it.
 */
#include "plugin/i18n/i18n.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kelvane::i18n {
namespace {

using ::testing::StartsWith;

// The texts the rest of the plug-in passes to T: command and flag
// descriptions, help headings and the handler messages that are translated.
const std::set<std::string> kMessageIds = {
    "With --merge, the name of the merged cluster, user and context",
    "With --merge, leave the current context as it is",
    "With --merge, the kubeconfig to merge into, created when missing; - prints a kubeconfig of this cluster alone instead",
    "Cluster {{.Cluster}} merged into {{.File}} as the context {{.Context}}. The current context is unchanged.",
    "kubectl asks the Nimbara CLI for this cluster's credentials: install nb with its kl plug-in, put nb on your PATH and log in with 'nb login'.",
    "Warning: {{.Command}} is not on your PATH, so kubectl will not find the command that gives it this cluster's credentials; put it there, or merge with --static-credentials.",
    "Remove a cluster's merged entries from your kubeconfig",
    "Keep the cluster's merged entries in your kubeconfig",
    "The kubeconfig {{.File}} was not cleaned up: {{.Error}}",
    "The kubeconfig {{.File}} no longer holds the entries {{.Name}}; it was left as it is.",
    "Removed the context, cluster and user {{.Name}} from {{.File}}.",
    "The current context was {{.Name}} and is now unset.",
    "Removed the folder {{.Folder}}.",
    "Could not keep a record of the merge in {{.Folder}}: {{.Error}}",
    "Nothing of cluster {{.Cluster}} is merged into a kubeconfig.",
    "View or set the service API endpoint",
    "Initialize authentication tokens",
    "Create a cluster",
    "Download configuration files for a cluster",
    "View details for a cluster",
    "View details for all clusters",
    "Delete a cluster",
    "Bind a Nimbara service to a Kubernetes namespace",
    "Add a worker node to a cluster",
    "List worker nodes for a cluster",
    "Get a worker node",
    "Reboot worker node for a cluster",
    "Reload worker node for a cluster",
    "Remove worker for a given cluster",
    "List data centers",
    "List data center machine types",
    "List of valid VLANs for given datacenter",
    "List of existing subnets in a provided Ferrane account",
    "Make an existing subnets in a provided Ferrane account available to a cluster",
    "Register a webhook",
    "Store account credentials for commands that interact with Ferrane",
    "Remove previously stored account credentials",
    "Allow insecure SSL certificate",
    "Set API version",
    "Specify the cluster ID to initialize",
    "Specify the Nimbara user",
    "Specify the Nimbara password",
    "Cluster name",
    "Data center name",
    "Public VLAN ID or number",
    "Private VLAN ID or number",
    "Number of cluster worker nodes",
    "Machine type of the workers",
    "Isolation type: private or public",
    "Force cluster removal, no user prompt",
    "Force worker reboot, no user prompt",
    "Perform a hard reboot",
    "Print the result as JSON",
    "Merge the configuration into your kubeconfig and switch to its context",
    "With --merge, write the bundle's fixed credentials instead of a command that renews them, "
    "for machines without nb",
    "Print a credential for kubectl to reach a cluster (run by the kubeconfig that --merge "
    "writes)",
    "Cluster {{.Cluster}} merged into {{.File}}. The current context is now {{.Context}}.",
    "Wait until the service has finished the operation",
    "How long to wait at most, such as 90s, 10m or 1h30m; implies --wait (default 30m)",
    "Force worker reload, no user prompt",
    "Force worker removal, no user prompt",
    "Cluster name or id",
    "Webhook type, only 'slack' is supported for now",
    "Webhook URL",
    "Notification level, 'Normal' or 'Warning', 'Warning' as the default",
    "Required, ferrane acount username",
    "Required, Ferrane account API key",
    "NAME:",
    "ALIAS:",
    "USAGE:",
    "OPTIONS:",
    "Plug-in for the Veltrix Nimbara Kelvane",
    "Cluster {{.Cluster}} configured successfully. Export environment variables to start using "
    "Kubernetes.",
    "Setting api endpoint to {{.Endpoint}}...",
    "Could not access endpoint:",
    "API Endpoint:",
    "API Version:",
    "Skip SSL Validation:",
    "COMMANDS:",
    "Shows a list of commands or help for one command",
    "Run {{.Command}} for more information about a command.",
};

// Whole sentences that every language words differently from English.
const std::vector<std::string> kCommandDescriptions = {
    "View or set the service API endpoint",
    "Initialize authentication tokens",
    "Create a cluster",
    "Download configuration files for a cluster",
    "View details for a cluster",
    "View details for all clusters",
    "Delete a cluster",
    "Bind a Nimbara service to a Kubernetes namespace",
    "Add a worker node to a cluster",
    "List worker nodes for a cluster",
    "Get a worker node",
    "Reboot worker node for a cluster",
    "Reload worker node for a cluster",
    "Remove worker for a given cluster",
    "List data centers",
    "List data center machine types",
    "List of valid VLANs for given datacenter",
    "List of existing subnets in a provided Ferrane account",
    "Make an existing subnets in a provided Ferrane account available to a cluster",
    "Register a webhook",
    "Store account credentials for commands that interact with Ferrane",
    "Remove previously stored account credentials",
};

// Embedded names use forward slashes on every platform, so the result can be compared directly
// with the names in the table: de_DE gives plugin/i18n/resources/de_DE.all.json.
std::string bundleAssetName(std::string_view locale) {
  return "plugin/i18n/resources/" + std::string(locale) + ".all.json";
}

// A view of the generated array, not a copy. Iterators taken from separate calls point into the
// same array and may be compared with each other.
std::span<const resources::EmbeddedAsset> embeddedTable() {
  return {resources::kAssets, resources::kAssetCount};
}

// A multiset keeps repeats but not order. A translation may move {{.Name}} and {{.File}} around to
// suit its grammar, but dropping one or using it twice makes the sets differ.
std::multiset<std::string> placeholders(const std::string& text) {
  // Only the tight form counts: {{ .A }} with blanks is plain text here, just as FillPlaceholders
  // leaves it alone. The pattern is static so that it is compiled once and not for every text.
  static const std::regex kPlaceholder(R"(\{\{\.[A-Za-z0-9_]+\}\})");
  std::multiset<std::string> found;
  // A default-constructed iterator marks the end. The iterators refer to text without copying it,
  // so each match is copied into the set.
  for (std::sregex_iterator it(text.begin(), text.end(), kPlaceholder), end; it != end; ++it) {
    found.insert(it->str());
  }
  return found;
}

// id -> translation of one embedded bundle, checked for shape on the way.
std::map<std::string, std::string> readBundle(std::string_view locale) {
  std::map<std::string, std::string> bundle;
  // The checks in this function are EXPECT, since ASSERT can only be used in functions that return
  // void. A bundle that cannot be read is therefore recorded as a failure and comes back empty,
  // and callers have to cope with an empty map.
  auto bytes = Asset(bundleAssetName(locale));
  EXPECT_TRUE(bytes.Ok()) << (bytes.Ok() ? "" : bytes.Err().Message());
  if (!bytes) return bundle;
  // With exceptions off, malformed JSON gives a discarded value, which is not an array and so
  // fails the next check.
  auto doc = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  EXPECT_TRUE(doc.is_array());
  if (!doc.is_array()) return bundle;
  for (const auto& entry : doc) {
    // The size of 2 makes this stricter than the loader: a bundle with an extra member would load,
    // but it fails here.
    EXPECT_TRUE(entry.is_object() && entry.size() == 2 && entry.contains("id") &&
                entry.contains("translation") && entry["id"].is_string() &&
                entry["translation"].is_string())
        << entry.dump();
    // EXPECT does not stop the loop, so a malformed entry must be skipped before
    // get<std::string>() would throw on it. The object check comes first because value() throws on
    // anything else; a missing member turns into null, which is not a string.
    if (!entry.is_object() || !entry.value("id", nlohmann::json()).is_string() ||
        !entry.value("translation", nlohmann::json()).is_string()) {
      continue;
    }
    // emplace keeps the first entry of an id, whereas the loader lets the last one win. The two
    // would disagree on a repeated id, so a repeat is reported as a failure.
    auto [it, inserted] =
        bundle.emplace(entry["id"].get<std::string>(), entry["translation"].get<std::string>());
    EXPECT_TRUE(inserted) << "duplicate id: " << it->first;
  }
  return bundle;
}

TEST(I18nAssetTest, BackslashAndSlashNamesFindTheSameAsset) {
  auto slash = Asset("plugin/i18n/resources/de_DE.all.json");
  auto backslash = Asset("plugin\\i18n\\resources\\de_DE.all.json");
  // The streamed message is evaluated only when the check fails, so Err() is not asked of a result
  // that holds data.
  ASSERT_TRUE(slash.Ok()) << slash.Err().Message();
  ASSERT_TRUE(backslash.Ok()) << backslash.Err().Message();
  EXPECT_EQ(*slash, *backslash);
  EXPECT_THAT(*slash, StartsWith("["));
  EXPECT_FALSE(nlohmann::json::parse(*slash, nullptr, false).is_discarded());
}

TEST(I18nAssetTest, DecompressedSizeIsTheRecordedOne) {
  // One asset for each supported locale. A locale added without its bundle, or a bundle left
  // behind after its locale is gone, shows up here as a difference in the counts.
  ASSERT_EQ(resources::kAssetCount, SUPPORTED_LOCALES.size());
  for (const auto& asset : embeddedTable()) {
    SCOPED_TRACE(asset.name);
    auto bytes = Asset(asset.name);
    ASSERT_TRUE(bytes.Ok()) << bytes.Err().Message();
    // The recorded size belongs to the unpacked bytes, not to the compressed data held in the
    // table.
    EXPECT_EQ(bytes->size(), asset.original_size);
    EXPECT_EQ(asset.mode, 0644u);
  }
}

// A start skips reading a bundle the build marked as holding every text as
// itself; the mark must be set exactly where reading would change nothing,
// and on the English bundle, which most starts would otherwise read.
TEST(I18nAssetTest, OnlyABundleOfTextsAsThemselvesIsMarkedSo) {
  for (std::string_view locale : SUPPORTED_LOCALES) {
    SCOPED_TRACE(locale);
    const std::string name = bundleAssetName(locale);
    const auto asset = std::find_if(embeddedTable().begin(), embeddedTable().end(),
                                    [&](const auto& a) { return a.name == name; });
    // Fatal, because the iterator is dereferenced below and the end of the table holds no asset.
    ASSERT_NE(asset, embeddedTable().end());
    const auto bundle = readBundle(locale);
    // all_of is true for an empty range, so a bundle that failed to read would otherwise pass for
    // one that holds only its own ids.
    ASSERT_FALSE(bundle.empty());
    const bool as_themselves = std::all_of(bundle.begin(), bundle.end(), [](const auto& entry) {
      // An empty translation counts as the id itself, because the loader shows the id in that
      // case; skipping such an entry changes nothing.
      return entry.second.empty() || entry.second == entry.first;
    });
    // The first check ties the mark to the content in both directions. The second fixes which
    // bundle has it, so another language whose texts were all left in English fails even when its
    // mark matches its content.
    EXPECT_EQ(asset->only_identities, as_themselves);
    EXPECT_EQ(asset->only_identities, locale == "en_US");
  }
}

TEST(I18nAssetTest, UnknownNameIsNotFound) {
  // A bare file name is not enough to find an asset, although de_DE itself exists; the whole path
  // has to match. The error repeats the name as it was asked for, backslashes included.
  for (const char* name : {"plugin/i18n/resources/nl_NL.all.json",
                           "plugin\\i18n\\resources\\nl_NL.all.json", "de_DE.all.json", ""}) {
    auto result = Asset(name);
    ASSERT_FALSE(result.Ok()) << name;
    EXPECT_EQ(result.Err().Message(), "Asset " + std::string(name) + " not found");
    EXPECT_EQ(result.Err().Kind(), nbsdk::ErrorKind::NotExist);
  }
}

TEST(I18nAssetTest, DamagedDataIsReportedWithItsCause) {
  const resources::EmbeddedAsset& good = resources::kAssets[0];
  const std::vector<unsigned char> original(good.data, good.data + good.size);
  // Half of the stream still begins with a valid gzip header, so reading starts and then runs out
  // of data.
  std::vector<unsigned char> truncated(original.begin(), original.begin() + original.size() / 2);
  std::vector<unsigned char> bad_checksum = original;
  // A gzip stream ends in four bytes of CRC-32 and four bytes of length, so the checksum starts 8
  // bytes before the end. Flipping every bit of a byte is sure to change it, and the data before
  // it still unpacks.
  bad_checksum[bad_checksum.size() - 8] ^= 0xff;  // first byte of the CRC-32 trailer
  const std::vector<unsigned char> not_gzip = {'[', '{', '}', ']'};

  const struct {
    // The cases refer to the vectors above, and the table entry below points into them, so the
    // vectors have to outlive the loop.
    const std::vector<unsigned char>& data;
    const char* cause;
  } cases[] = {
      {truncated, "unexpected EOF"},
      {bad_checksum, "incorrect data check"},
      {not_gzip, "incorrect header check"},
  };
  for (const auto& c : cases) {
    const resources::EmbeddedAsset damaged[] = {
        {"plugin/i18n/resources/xx.all.json", c.data.data(), c.data.size(), good.original_size,
         0644, 0},
    };
    // Asked for with backslashes on purpose: the message gives the name first as the caller wrote
    // it and then, after Read, as the table holds it.
    auto result = AssetFrom(damaged, "plugin\\i18n\\resources\\xx.all.json");
    ASSERT_FALSE(result.Ok()) << c.cause;
    EXPECT_EQ(result.Err().Message(),
              "Asset plugin\\i18n\\resources\\xx.all.json can't read by error: "
              "Read \"plugin/i18n/resources/xx.all.json\": " +
                  std::string(c.cause));
  }
}

// Filling is a single pass from left to right. A value put in is not searched again, so {{.A}}
// with the value {{.B}} stays {{.B}} although B has a value too. A placeholder without a value,
// with blanks inside or without its closing braces stays as written.
TEST(I18nPlaceholderTest, ReplacesNamedPlaceholdersOnly) {
  const struct {
    const char* text;
    TranslateArgs args;
    const char* want;
  } cases[] = {
      {"Cluster {{.Cluster}} ready", {{"Cluster", "c1"}}, "Cluster c1 ready"},
      {"{{.A}}{{.A}} {{.B}}", {{"A", "x"}}, "xx {{.B}}"},
      {"Run {{.Command}}", {}, "Run {{.Command}}"},
      {"{{.A}}", {{"A", "{{.B}}"}, {"B", "no"}}, "{{.B}}"},
      {"{{ .A }} {{.A} {{.}}", {{"A", "x"}}, "{{ .A }} {{.A} {{.}}"},
      {"{{.{{.A}}", {{"A", "x"}}, "{{.x"},
      {"100% {{.A}}", {{"A", "%d"}}, "100% %d"},
      {"end {{.A", {{"A", "x"}}, "end {{.A"},
  };
  for (const auto& c : cases) {
    // In {{.{{.A}} the first three characters begin no valid placeholder and are kept, then the
    // inner {{.A}} becomes x, which gives {{.x. The %d case shows that values are not taken as
    // format strings.
    EXPECT_EQ(FillPlaceholders(c.text, c.args), c.want) << c.text;
  }
}

class I18nTranslateTest : public ::testing::Test {
 protected:
  // The function set here outlives a single test. Clearing it before and after keeps these tests
  // independent of their order and leaves nothing behind for others.
  void SetUp() override { SetTranslateFunc({}); }
  void TearDown() override { SetTranslateFunc({}); }
};

TEST_F(I18nTranslateTest, BeforeInstallShowsTheIdWithPlaceholdersFilled) {
  EXPECT_EQ(T("Setting api endpoint to {{.Endpoint}}...", {{"Endpoint", "https://kl.example"}}),
            "Setting api endpoint to https://kl.example...");
  // With no function installed the id itself is shown, but its placeholders are still filled. Name
  // has a value and is replaced; Id has none and stays visible.
  EXPECT_EQ(T("No such message {{.Name}} {{.Id}}", {{"Name", "n"}}), "No such message n {{.Id}}");
  EXPECT_EQ(T("Create a cluster"), "Create a cluster");
}

TEST_F(I18nTranslateTest, InstalledFunctionServesTUntilReset) {
  SetTranslateFunc([](std::string_view id, const TranslateArgs& args) {
    std::string shown(id);
    shown += " with " + std::to_string(args.size());
    return shown;
  });
  EXPECT_EQ(T("Create a cluster", {{"Name", "x"}}), "Create a cluster with 1");
  SetTranslateFunc({});
  EXPECT_EQ(T("Create a cluster"), "Create a cluster");
}

TEST_F(I18nTranslateTest, BundleTranslatesKnownIdsAndPassesOthersThrough) {
  // initWithLocale only returns a translate function. T goes on showing ids until that function is
  // handed to SetTranslateFunc, as happens at the end of this test.
  auto french = initWithLocale("fr_FR");
  ASSERT_TRUE(french.Ok()) << french.Err().Message();
  EXPECT_EQ((*french)("Create a cluster", {}), "Créer un cluster");
  EXPECT_EQ((*french)("Cluster {{.Cluster}} configured successfully. Export environment variables "
                      "to start using Kubernetes.",
                      {{"Cluster", "mycluster"}}),
            "Le cluster mycluster a été configuré avec succès. Exportez les variables "
            "d'environnement pour commencer à utiliser Kubernetes.");
  // An id that the bundle lacks is treated as T treats it without a bundle: shown as it is, with
  // the known placeholders filled.
  EXPECT_EQ((*french)("No such message {{.Name}} {{.Id}}", {{"Name", "n"}}),
            "No such message n {{.Id}}");

  auto japanese = initWithLocale("ja_JA");
  ASSERT_TRUE(japanese.Ok()) << japanese.Err().Message();
  EXPECT_EQ((*japanese)("Create a cluster", {}), "クラスターを作成します");
  // The placeholder stands in a different place than in the English sentence, so filling has to
  // happen after the translation is looked up.
  EXPECT_EQ((*japanese)("Run {{.Command}} for more information about a command.",
                        {{"Command", "nb kl help"}}),
            "コマンドについて詳しくは、nb kl help を実行してください。");

  SetTranslateFunc(*japanese);
  EXPECT_EQ(T("View details for all clusters"), "すべてのクラスターの詳細を表示します");
}

TEST_F(I18nTranslateTest, LocaleWithoutBundleFailsToLoad) {
  // The loader joins its path with the platform's own separator, and its error shows that path.
  // The cast is needed where path characters are wider than char; both usual separators fit into
  // one.
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  // Names have to match exactly: en_us differs from en_US only in case, and ja_JP is refused
  // because the Japanese bundle is called ja_JA. No other language is loaded in their place.
  for (const char* locale : {"nl_NL", "en_us", "ja_JP", ""}) {
    auto result = initWithLocale(locale);
    ASSERT_FALSE(result.Ok()) << locale;
    EXPECT_EQ(result.Err().Message(),
              "Asset " + std::string(resourcePath) + separator + locale + ".all.json not found");
  }
}

// Bundles in the usual shape are read without the JSON library; every other
// shape must come out exactly as the library reads it.
TEST(I18nBundleTest, EveryShapeOfBundleReadsAsTheJSONLibraryReadsIt) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string a;  // what "a" translates to; empty when the bundle fails
    std::string error;
  };
  const std::vector<Case> cases = {
      {"usual", R"([{"id": "a", "translation": "A"}, {"id": "b", "translation": "B"}])", "A", ""},
      {"members the other way round", R"([{"translation": "A", "id": "a"}])", "A", ""},
      {"an unknown member", R"([{"id": "a", "note": [1, {"x": null}], "translation": "A"}])", "A",
       ""},
      {"escapes", R"([{"\u0069d": "\u0061", "translation": "\"A\"\n\u00e9"}])", "\"A\"\n\u00e9",
       ""},
      {"a later entry wins",
       R"([{"id": "a", "translation": "1"}, {"id": "a", "translation": "2"}])", "2", ""},
      {"a repeated member: the last counts",
       R"([{"id": "a", "translation": "1", "translation": "2"}])", "2", ""},
      {"an empty translation shows the id", R"([{"id": "a", "translation": ""}])", "a", ""},
      {"empty list", "[]", "a", ""},
      {"byte order mark",
       "\xEF\xBB\xBF"
       R"([{"id": "a", "translation": "A"}])",
       "A", ""},
      {"blanks around", " \n[ {\"id\":\"a\",\"translation\":\"A\"} ]\t\n", "A", ""},
      {"translation not a text", R"([{"id": "a", "translation": null}])", "",
       "Bundle xx.all.json: entry 0 needs the texts \"id\" and \"translation\""},
      {"id missing", R"([{"id": "b", "translation": "B"}, {"translation": "A"}])", "",
       "Bundle xx.all.json: entry 1 needs the texts \"id\" and \"translation\""},
      {"entry not an object", R"([{"id": "a", "translation": "A"}, "b"])", "",
       "Bundle xx.all.json: entry 1 needs the texts \"id\" and \"translation\""},
      {"not a list", R"({"id": "a", "translation": "A"})", "",
       "Bundle xx.all.json is not a list of translations"},
  };
  for (const auto& c : cases) {
    auto translate = FromBundle("xx.all.json", c.bytes);
    // An empty error marks a bundle that must load. The id "a" is then looked up even where the
    // bundle has no text for it, and the answer is "a" itself.
    if (c.error.empty()) {
      ASSERT_TRUE(translate.Ok()) << c.name << ": " << translate.Err().Message();
      EXPECT_EQ((*translate)("a", {}), c.a) << c.name;
      // No case holds this id, so it checks for every accepted shape that unknown ids still pass
      // through with their placeholders filled.
      EXPECT_EQ((*translate)("c {{.Name}}", {{"Name", "n"}}), "c n") << c.name;
    } else {
      ASSERT_FALSE(translate.Ok()) << c.name;
      EXPECT_EQ(translate.Err().Message(), c.error) << c.name;
    }
  }
  // Syntax errors are worded by the library; a cut bundle and trailing
  // bytes are both refused.
  for (const std::string bytes : {R"([{"id": "a", "translation": "A"})", R"([] x)"}) {
    auto translate = FromBundle("xx.all.json", bytes);
    ASSERT_FALSE(translate.Ok()) << bytes;
    // Only the beginning is compared, since the rest is the library's own wording and may change
    // with it.
    EXPECT_THAT(translate.Err().Message(), StartsWith("Bundle xx.all.json is not valid JSON: "))
        << bytes;
  }
}

TEST(I18nBundleTest, EnglishBundleHoldsEveryMessageIdAsItself) {
  const auto english = readBundle("en_US");
  std::set<std::string> ids;
  for (const auto& [id, translation] : english) {
    ids.insert(id);
    // This is what allows the English bundle to be marked as holding only its own ids, and so to
    // be skipped at start-up.
    EXPECT_EQ(translation, id);
  }
  // Compares both ways: a text added to the list but not to the bundle fails, and so does one left
  // in the bundle after the list dropped it. The two have to be changed together.
  EXPECT_EQ(ids, kMessageIds);
}

TEST(I18nBundleTest, EveryBundleTranslatesTheSameIdsKeepingPlaceholders) {
  const auto english = readBundle("en_US");
  ASSERT_FALSE(english.empty());
  for (std::string_view locale : SUPPORTED_LOCALES) {
    SCOPED_TRACE(locale);
    const auto bundle = readBundle(locale);
    std::vector<std::string> ids, english_ids;
    // Both maps are sorted by id, so the lists can be compared directly and the order of entries
    // in the files does not matter.
    for (const auto& entry : bundle) ids.push_back(entry.first);
    for (const auto& entry : english) english_ids.push_back(entry.first);
    EXPECT_EQ(ids, english_ids);

    for (const auto& [id, translation] : bundle) {
      // An empty translation would load without an error and show the English id, so it is caught
      // here.
      EXPECT_FALSE(translation.empty()) << id;
      EXPECT_EQ(placeholders(translation), placeholders(id)) << id << " -> " << translation;
    }
    if (locale != "en_US") {
      for (const auto& description : kCommandDescriptions) {
        auto it = bundle.find(description);
        // Fatal, because the next line dereferences the iterator.
        ASSERT_NE(it, bundle.end()) << description;
        EXPECT_NE(it->second, description) << "left in English";
      }
    }
    // What the start-up loads must load.
    auto translate = initWithLocale(locale);
    ASSERT_TRUE(translate.Ok()) << translate.Err().Message();
    // Compares the loader's answer with the text read directly from the asset, so the two ways of
    // reading a bundle have to agree for every locale. For en_US that text is the id itself.
    EXPECT_EQ((*translate)("Create a cluster", {}), bundle.at("Create a cluster"));
  }
}

}  // namespace
}  // namespace kelvane::i18n
