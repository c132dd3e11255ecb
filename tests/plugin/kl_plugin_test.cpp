/*
 * Checks how the plug-in describes itself: first in process, through GetMetadata and the global
 * build number, then from outside, through the JSON the built binary prints for the argument
 * SendMetadata. The outside tests start KELVANE_BINARY as a child in an environment rooted in a
 * temporary home, and judge it by exit code, output and error text. Where a translation is
 * expected, the test loads the i18n bundle itself and compares the child's text with it.
 */
#include "plugin/kl_plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "plugin/i18n/i18n.h"
#include "support/os.h"
#include "support/process.h"

namespace kelvane::plugin {
namespace {

TEST(KlPlugin, VersionCarriesTheBuildNumber) {
  KlPlugin p;
  DynamicBuildNumber = "219";
  EXPECT_EQ(p.GetMetadata().Version.String(), "0.1.219");
  DynamicBuildNumber = "";
  EXPECT_EQ(p.GetMetadata().Version.String(), "0.1.10000");
  EXPECT_EQ(p.GetMetadata().MinCliVersion.String(), "0.4.9");
  // A conversion that stops at the first letter would accept this as 12, so the exception shows
  // that the whole text has to be a number.
  DynamicBuildNumber = "12a";
  EXPECT_THROW(p.GetMetadata(), std::invalid_argument);
  // The build number is a global of this process; left at "12a" it would make a later GetMetadata
  // throw as well.
  DynamicBuildNumber = "";
}

TEST(SendMetadata, PrintsCompactJSONWithoutLineEndAndReadsNoFile) {
  testsupport::TempDir home;
  auto env = testsupport::HermeticEnv(home.path());
  env["LANG"] = "C";
  auto r = testsupport::RunProcess(KELVANE_BINARY, {"SendMetadata"}, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_FALSE(r.out.empty());
  EXPECT_NE(r.out.back(), '\n');
  // The ordered type keeps the keys as they were printed. The plain json type sorts them, so the
  // dump would differ from the output and the key order could not be checked.
  auto doc = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(r.out, doc.dump());  // compact: no white space between tokens
  std::string keys;
  for (const auto& [k, v] : doc.items()) keys += k + ",";
  EXPECT_EQ(keys, "Name,Version,MinCliVersion,Namespaces,Commands,");
  EXPECT_EQ(doc["Name"], "kelvane");
  // The child has its own copy of the build number, so 219 comes from how the binary was built and
  // not from the assignments in the test above.
  EXPECT_EQ(doc["Version"].dump(), R"({"Major":0,"Minor":1,"Build":219})");
  EXPECT_EQ(doc["MinCliVersion"].dump(), R"({"Major":0,"Minor":4,"Build":9})");
  EXPECT_EQ(doc["Namespaces"].dump(),
            R"([{"Name":"kl","Description":"Plug-in for the Veltrix Nimbara Kelvane"}])");
  // Fatal, because indexing this non-const array past its end would add null entries instead of
  // failing.
  ASSERT_EQ(doc["Commands"].size(), 24u);
  EXPECT_EQ(
      doc["Commands"][0].dump(),
      R"({"Namespace":"kl","Name":"api","Alias":"","Description":"View or set the service API endpoint","Usage":"nb kl api [HOST]","Flags":[{"Name":"skip-ssl-validation","Description":"Allow insecure SSL certificate","HasValue":false},{"Name":"api-version","Description":"Set API version","HasValue":true},{"Name":"json","Description":"Print the result as JSON","HasValue":false}]})");
  EXPECT_EQ(doc["Commands"][9]["Name"], "clusters");
  EXPECT_EQ(doc["Commands"][9]["Flags"].dump(),
            R"([{"Name":"json","Description":"Print the result as JSON","HasValue":false}])");
  EXPECT_EQ(doc["Commands"][8]["Name"], "cluster-token");
  EXPECT_EQ(doc["Commands"][8]["Flags"].dump(), "[]");

  // No file was written under the home directory (only the host's scratch
  // directory, which every start makes).
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
    EXPECT_TRUE(entry.is_directory()) << entry.path();
}

TEST(SendMetadata, AnOutputThatCannotBeWrittenFailsWithTheReason) {
#ifdef _WIN32
  GTEST_SKIP() << "needs /dev/full";
#else
  testsupport::TempDir home;
  auto env = testsupport::HermeticEnv(home.path());
  // The word after the script becomes $0, so "sh" fills that place and the words added below
  // become "$@". With exec the command takes the shell's place, so exit code and error text are
  // its own.
  std::vector<std::string> args{"-c", "exec \"$@\" SendMetadata >/dev/full", "sh"};
  for (const std::string& word : testsupport::TargetCommand(KELVANE_BINARY)) args.push_back(word);
  auto r = testsupport::RunProcess("/bin/sh", args, env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cannot write the metadata to standard output: No space left on device\n");
#endif
}

TEST(SendMetadata, ComesOutInTheSystemLanguage) {
  if (testsupport::OnWindows()) {
    GTEST_SKIP() << "Windows takes the language from the user's settings, not from LANG";
  }
  testsupport::TempDir home;
  auto env = testsupport::HermeticEnv(home.path());
  struct Case {
    const char* lang;
    const char* locale;
  } cases[] = {{"fr_FR.UTF-8", "fr_FR"}, {"ja_JP.UTF-8", "ja_JA"}};
  for (const auto& c : cases) {
    env["LANG"] = c.lang;
    auto r = testsupport::RunProcess(KELVANE_BINARY, {"SendMetadata"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    auto bundle = i18n::initWithLocale(c.locale);
    ASSERT_TRUE(bundle.Ok());
    const std::string want = (*bundle)("Delete a cluster", {});
    // If the bundle handed back the English text, the comparison below would also pass for a child
    // that translates nothing.
    EXPECT_NE(want, "Delete a cluster") << c.lang;
    bool found = false;
    for (const auto& cmd : doc["Commands"])
      if (cmd["Name"] == "cluster-rm") found = cmd["Description"] == want;
    EXPECT_TRUE(found) << c.lang;
  }
}

TEST(SendMetadata, TheHostLocaleComesBeforeTheSystemOne) {
  testsupport::TempDir home;
  auto env = testsupport::HermeticEnv(home.path());
  // The two sources name different languages, so a French description can only be due to the
  // host's config.json.
  env["LANG"] = "ja_JP.UTF-8";
  const auto cf = std::filesystem::path(home.path()) / ".nimbara" / ".cf" / "config.json";
  std::filesystem::create_directories(cf.parent_path());
  std::ofstream(cf) << R"({"ConfigVersion":3,"locale":"fr_FR"})";
  auto r = testsupport::RunProcess(KELVANE_BINARY, {"SendMetadata"}, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto fr = i18n::initWithLocale("fr_FR");
  ASSERT_TRUE(fr.Ok());
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["Namespaces"][0]["Description"],
            (*fr)("Plug-in for the Veltrix Nimbara Kelvane", {}));
}

TEST(SendMetadata, IsOnlyTheExactSingleArgument) {
  // Other spellings are command lines, not metadata requests.
  testsupport::TempDir home;
  auto env = testsupport::HermeticEnv(home.path());
  for (auto args : {std::vector<std::string>{"sendmetadata"},
                    std::vector<std::string>{"SendMetadata", "extra"}}) {
    auto r = testsupport::RunProcess(KELVANE_BINARY, args, env);
    EXPECT_EQ(r.out.find("\"Namespaces\""), std::string::npos) << args[0];
  }
}

}  // namespace
}  // namespace kelvane::plugin
