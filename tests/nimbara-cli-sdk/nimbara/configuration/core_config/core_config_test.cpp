/*
 * Exercises the configuration object over two real files in a scratch directory, the host's own
 * and the Cloud Foundry one in a folder beneath it. A typical test writes a file, opens the
 * configuration, calls getters or setters, then compares the text on disk and the messages the
 * error handler received. A file is loaded once, when first needed; a setter rewrites it whole,
 * and a file that could not be read is reported and left alone. The last tests cover account
 * claims in tokens, the locale lookup and home folders with non-ASCII names.
 */
#include "nimbara-cli-sdk/nimbara/configuration/core_config/core_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "nimbara-cli-sdk/nimbara/configuration/core_config/iam_token_info.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/token_fixture.h"
#include "nimbara-cli-sdk/nimbara/configuration/scratch.h"
#include "nimbara-cli-sdk/plugin/run_failure.h"
#include "support/os.h"

namespace nbsdk::core_config {
namespace {

using kltest::ScratchDir;
using nlohmann::json;
using nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Parses into ordered_json because plain json would sort the keys and hide the order in the file.
// Nested keys are not listed.
std::vector<std::string> keysOf(const std::string& text) {
  std::vector<std::string> keys;
  const auto doc = ordered_json::parse(text);
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  return keys;
}

class CoreConfigTest : public ::testing::Test {
 protected:
  // Each call makes a new object with nothing loaded yet, while the messages of all of them go to
  // the same list.
  std::shared_ptr<ReadWriter> open() {
    return NewCoreConfigFromPath(cfPath, nbPath,
                                 [this](const Error& e) { errors.push_back(e.Message()); });
  }
  std::string nbFile() const { return kltest::ReadFile(nbPath).value_or("<none>"); }
  std::string cfFile() const { return kltest::ReadFile(cfPath).value_or("<none>"); }

  // Must stay ahead of the two paths, whose initialisers use it.
  ScratchDir dir;
  std::string nbPath = dir / ".nimbara/config.json";
  // Lies inside the host's own directory, so the modes of both directories matter for it.
  std::string cfPath = dir / ".nimbara/.cf/config.json";
  std::vector<std::string> errors;
};

TEST_F(CoreConfigTest, NewFilesAreCreatedWithTheirDefaultsOnFirstRead) {
  auto config = open();
  EXPECT_FALSE(std::filesystem::exists(testsupport::U8Path(nbPath)))
      << "nothing is read at creation";

  // This first read loads the host file and, as there is none, writes the defaults. The text is
  // compared as a whole, so key order, indentation and the missing line end are part of what is
  // fixed.
  EXPECT_EQ(config->Region(), "");
  EXPECT_EQ(nbFile(),
            "{\n"
            "  \"Region\": \"\",\n"
            "  \"IAMToken\": \"\",\n"
            "  \"IAMRefreshToken\": \"\",\n"
            "  \"Account\": {\n"
            "    \"GUID\": \"\",\n"
            "    \"Name\": \"\"\n"
            "  },\n"
            "  \"PluginRepos\": [\n"
            "    {\n"
            "      \"Name\": \"Nimbara\",\n"
            "      \"URL\": \"https://plugins.nimbara.cloud\"\n"
            "    }\n"
            "  ],\n"
            "  \"Locale\": \"\",\n"
            "  \"Trace\": \"\",\n"
            "  \"ColorEnabled\": \"\",\n"
            "  \"HTTPTimeout\": 0,\n"
            "  \"CLIInfoEndpoint\": \"\",\n"
            "  \"CheckCLIVersionDisabled\": false,\n"
            "  \"UsageStatsDisabled\": false\n"
            "}");
  EXPECT_FALSE(std::filesystem::exists(testsupport::U8Path(cfPath)))
      << "each file is loaded when first needed";

  // A getter of the Cloud Foundry side, which is what makes the second file appear.
  EXPECT_FALSE(config->IsLoggedIn());
  auto cf = ordered_json::parse(cfFile());
  EXPECT_THAT(
      keysOf(cfFile()),
      ElementsAre("ConfigVersion", "Target", "APIVersion", "AuthorizationEndpoint",
                  "LoggregatorEndPoint", "DopplerEndPoint", "UaaEndpoint", "RoutingAPIEndpoint",
                  "AccessToken", "CFOAuthClient", "CFOAuthClientSecret", "SSHOAuthClient",
                  "RefreshToken", "OrganizationFields", "SpaceFields", "SSLDisabled",
                  "AsyncTimeout", "Trace", "ColorEnabled", "Locale", "PluginRepos", "MinCLIVersion",
                  "MinRecommendedCLIVersion"));
  EXPECT_EQ(cf["ConfigVersion"], 3);
  EXPECT_EQ(cf["PluginRepos"], ordered_json::parse(R"([{"Name": "CF-Community",
      "URL": "https://plugins.cloudfoundry.org"}])"));
  // A default quota has no total_reserved_route_ports; a rewrite keeps that key when the file
  // brought it.
  EXPECT_EQ(cf["OrganizationFields"]["QuotaDefinition"].dump(),
            R"({"name":"","memory_limit":0,"instance_memory_limit":0,"total_routes":0,)"
            R"("total_services":0,"non_basic_services_allowed":false,"app_instance_limit":0})");
  EXPECT_THAT(errors, ElementsAre());
  // The file holds an empty string here, and the getter puts the built-in address in its place.
  EXPECT_EQ(config->CLIInfoEndpoint(), "https://clis.nimbara.cloud/info");
}

// Each system's way of keeping the host's files from other eyes: permission
// bits for the user alone, or the hidden attribute on Windows.
TEST_F(CoreConfigTest, NewFilesAreKeptPrivate) {
  // This mask by itself would let group and others read new files, so the 0600 and 0700 below have
  // to come from the code that creates them.
  if (!testsupport::OnWindows()) testsupport::SetCreationMask(022);
  auto config = open();
  EXPECT_EQ(config->Region(), "");
  EXPECT_FALSE(config->IsLoggedIn());
  if (testsupport::OnWindows()) {
    EXPECT_TRUE(testsupport::IsHidden(dir / ".nimbara/.cf"));
    return;
  }
  EXPECT_EQ(kltest::ModeOf(nbPath), 0600u);
  EXPECT_EQ(kltest::ModeOf(dir / ".nimbara"), 0700u);
  EXPECT_EQ(kltest::ModeOf(cfPath), 0600u);
  EXPECT_EQ(kltest::ModeOf(dir / ".nimbara/.cf"), 0700u);
}

TEST_F(CoreConfigTest, VersionTwoFileReadsAsLoggedOutAndStaysUntilASet) {
  const std::string v2 = R"({"ConfigVersion": 2, "Target": "https://api.old",
    "APIVersion": "2.0", "AccessToken": "bearer old", "RefreshToken": "r",
    "OrganizationFields": {"GUID": "o", "Name": "org"},
    "SpaceFields": {"GUID": "s", "Name": "space", "AllowSSH": true},
    "SSLDisabled": true, "Locale": "fr_FR", "Extra": 1})";
  kltest::WriteFile(cfPath, v2);
  auto config = open();
  // This and the following getters all find empty values although the file holds real ones: a
  // record of version 2 is treated as if it were blank.
  EXPECT_FALSE(config->IsLoggedIn());
  EXPECT_EQ(config->APIEndpoint(), "");
  EXPECT_EQ(config->UAAToken(), "");
  EXPECT_EQ(config->UAARefreshToken(), "");
  EXPECT_FALSE(config->HasAPIEndpoint());
  EXPECT_FALSE(config->HasOrganization());
  EXPECT_FALSE(config->HasSpace());
  EXPECT_FALSE(config->IsSSLDisabled());
  EXPECT_EQ(config->Locale(), "");
  // Reading alone does not upgrade the file; that waits for the first setter.
  EXPECT_EQ(cfFile(), v2);

  // The save starts from the blank record, so the old token, locale and space are gone from the
  // file as well, and so is the unknown key.
  config->SetAPIEndpoint("https://api.new");
  auto written = ordered_json::parse(cfFile());
  EXPECT_EQ(written["ConfigVersion"], 3);
  EXPECT_EQ(written["Target"], "https://api.new");
  EXPECT_EQ(written["AccessToken"], "");
  EXPECT_EQ(written["Locale"], "");
  EXPECT_EQ(written["SpaceFields"]["Name"], "");
  // An empty list, not the default community repository that a newly created file gets.
  EXPECT_EQ(written["PluginRepos"], ordered_json::array());
  EXPECT_FALSE(written.contains("Extra"));
  EXPECT_THAT(errors, ElementsAre());
}

// A token refresh rewrites the host file; the host's own settings, known and
// unknown to us, must come through.
TEST_F(CoreConfigTest, SetterRewritesAllHostKeysAndKeepsTheCarriedOnes) {
  kltest::WriteFile(nbPath, R"({
    "NewerSetting": {"a": [1, 2]},
    "region": "eu-de",
    "IAMToken": "bearer old",
    "Account": {"GUID": "acc", "Name": "Ann's", "Owner": "ann"},
    "PluginRepos": [{"Name": "Nimbara", "URL": "https://r", "Mirror": "https://m"}],
    "Locale": "de_DE",
    "Trace": "true",
    "ColorEnabled": "false",
    "HTTPTimeout": 60,
    "AnotherOne": true
  })");
  auto config = open();
  // Changes one value, but the save writes the whole record, so anything the load had dropped
  // would be lost here.
  config->SetIAMToken("bearer new");

  const std::string text = nbFile();
  // Known keys come first in their fixed order, with "region" now in its proper spelling. Unknown
  // ones follow in the order they had in the file.
  EXPECT_THAT(keysOf(text), ElementsAre("Region", "IAMToken", "IAMRefreshToken", "Account",
                                        "PluginRepos", "Locale", "Trace", "ColorEnabled",
                                        "HTTPTimeout", "CLIInfoEndpoint", "CheckCLIVersionDisabled",
                                        "UsageStatsDisabled", "NewerSetting", "AnotherOne"));
  auto got = ordered_json::parse(text);
  EXPECT_EQ(got["Region"], "eu-de");
  EXPECT_EQ(got["IAMToken"], "bearer new");
  EXPECT_EQ(got["Locale"], "de_DE");
  EXPECT_EQ(got["Trace"], "true");
  EXPECT_EQ(got["ColorEnabled"], "false");
  EXPECT_EQ(got["HTTPTimeout"], 60);
  EXPECT_EQ(got["NewerSetting"], ordered_json::parse(R"({"a": [1, 2]})"));
  // Unknown keys inside nested objects and list entries survive too, placed after the known ones.
  EXPECT_EQ(got["Account"].dump(), R"({"GUID":"acc","Name":"Ann's","Owner":"ann"})");
  EXPECT_EQ(got["PluginRepos"].dump(),
            R"([{"Name":"Nimbara","URL":"https://r","Mirror":"https://m"}])");
  // Nested closing braces are indented, so the first line that starts with "}" closes the
  // document, and it must take up the last two characters.
  EXPECT_EQ(text.find("\n}"), text.size() - 2) << "no line end after the closing brace";
  EXPECT_THAT(errors, ElementsAre());
}

TEST_F(CoreConfigTest, CloudFoundryRewriteKeepsUnknownKeysToo) {
  kltest::WriteFile(cfPath, R"({"ConfigVersion": 3, "AccessToken": "bearer old",
    "OrganizationFields": {"GUID": "o", "Name": "org", "Owner": "x",
      "QuotaDefinition": {"name": "q", "total_reserved_route_ports": 5, "extra": "y"}},
    "SomethingNew": [1]})");
  auto config = open();
  // The unknown keys in this file sit at three depths: the top level, the organization and its
  // quota.
  config->SetUAAToken("bearer new");
  auto got = ordered_json::parse(cfFile());
  EXPECT_EQ(got["AccessToken"], "bearer new");
  EXPECT_EQ(got["SomethingNew"], ordered_json::parse("[1]"));
  EXPECT_EQ(got["OrganizationFields"]["Owner"], "x");
  EXPECT_EQ(got["OrganizationFields"]["QuotaDefinition"]["total_reserved_route_ports"], 5);
  EXPECT_EQ(got["OrganizationFields"]["QuotaDefinition"]["extra"], "y");
  // As in the host file, an unknown key is written after the known ones.
  EXPECT_EQ(keysOf(cfFile()).back(), "SomethingNew");
}

TEST_F(CoreConfigTest, KeysMatchWithoutRegardToCaseAndNullListsReadEmpty) {
  kltest::WriteFile(nbPath, R"({"REGION": "us-south", "iamtoken": "bearer t",
    "account": {"guid": "g1", "NAME": "n"}, "pluginrepos": null, "httptimeout": 5,
    "checkCLIversionDisabled": true})");
  kltest::WriteFile(cfPath, R"({"configversion": 3, "target": "https://api",
    "apiversion": "3", "spacefields": {"guid": "s", "name": "dev"}, "PluginRepos": null})");
  auto config = open();
  EXPECT_EQ(config->Region(), "us-south");
  EXPECT_EQ(config->IAMToken(), "bearer t");
  EXPECT_EQ(config->Account(), (models::Account{"g1", "n"}));
  // A null list reads as empty and does not bring back the default repository.
  EXPECT_TRUE(config->PluginRepos().empty());
  EXPECT_EQ(config->HTTPTimeout(), 5);
  EXPECT_TRUE(config->CheckCLIVersionDisabled());
  // Needs the target as well as the API version, and both arrive here under lowercase keys.
  EXPECT_TRUE(config->HasAPIEndpoint());
  EXPECT_TRUE(config->HasSpace());
  EXPECT_THAT(errors, ElementsAre());
}

TEST_F(CoreConfigTest, WrongTypeGoesToTheHandlerAndTheOtherKeysAreRead) {
  kltest::WriteFile(nbPath, R"({"Region": "eu-de", "HTTPTimeout": "soon", "IAMToken": "bearer t",
    "PluginRepos": [{"Name": 5}]})");
  auto config = open();
  // A value of the wrong type spoils its own key and no other: the region and the token are still
  // read, and the timeout falls back to 0.
  EXPECT_EQ(config->Region(), "eu-de");
  EXPECT_EQ(config->IAMToken(), "bearer t");
  EXPECT_EQ(config->HTTPTimeout(), 0);
  // The three getters above give one report each, repeating the error kept from the single load.
  // The text names both the key and the file.
  ASSERT_EQ(errors.size(), 3u) << "loaded once, reported by every read";
  EXPECT_THAT(errors[0], HasSubstr("HTTPTimeout"));
  EXPECT_THAT(errors[0], HasSubstr(nbPath));
  EXPECT_EQ(errors[2], errors[0]);
}

// Under any handler that lets the run go on, a file that exists but could not
// be read must not be replaced by the little that was read from it.
TEST_F(CoreConfigTest, UnreadableHostFileIsNeverOverwritten) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"invalid JSON", "{\"IAMToken\": \"bearer keep\""},
      {"array", "[{\"IAMToken\": \"bearer keep\"}]"},
      {"invalid UTF-8", "{\"IAMToken\": \"bearer \xff\"}"},
  };
  for (const auto& c : cases) {
    // The list belongs to the fixture, so the count below needs a fresh start in each round.
    errors.clear();
    kltest::WriteFile(nbPath, c.content);
    auto config = open();
    EXPECT_EQ(config->IAMToken(), "") << c.name;
    config->SetIAMToken("bearer new");
    EXPECT_EQ(config->IAMToken(), "bearer new") << c.name << ": the change stays in memory";
    EXPECT_EQ(nbFile(), c.content) << c.name;
    // One report from the first getter, one from the refused save and one from the second getter,
    // which repeats the load error even though the token in memory has changed.
    ASSERT_EQ(errors.size(), 3u) << c.name;
    EXPECT_THAT(errors[1], HasSubstr("not saved")) << c.name;
    EXPECT_EQ(errors[2], errors[0]) << c.name;
  }
}

TEST_F(CoreConfigTest, HostFileThatIsADirectoryIsReported) {
  // A directory at the file's path exists but cannot be read as a file, so it must be reported and
  // not taken for a missing file that needs defaults.
  std::filesystem::create_directories(testsupport::U8Path(nbPath));
  auto config = open();
  EXPECT_EQ(config->Region(), "");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr(nbPath));
  EXPECT_TRUE(std::filesystem::is_directory(testsupport::U8Path(nbPath)));
}

TEST_F(CoreConfigTest, UnreadableCloudFoundryFileIsReportedAndNeverOverwritten) {
  if (testsupport::OnWindows()) {
    GTEST_SKIP() << "needs permission bits and a child without privileges";
  }
  // The child runs without privileges, so it needs access through the scratch directory to get at
  // the files.
  testsupport::SetMode(dir.path(), 0755);
  const std::string content = R"({"ConfigVersion": 3, "AccessToken": "bearer keep"})";
  kltest::WriteFile(cfPath, content);
  // Takes away read access for users who are bound by permission bits. Root is not, which is why
  // the check runs in a child.
  testsupport::SetMode(cfPath, 0000);
  // The directories are open for writing, so replacing the file would be possible. If its content
  // survives, that is because the save was refused and not because the system prevented it.
  testsupport::SetMode(dir / ".nimbara", 0777);
  testsupport::SetMode(dir / ".nimbara/.cf", 0777);
  std::string cf = cfPath, nb = nbPath;
  // The child's result is a string: empty for success, otherwise a note on what went wrong, which
  // the comparison then prints.
  EXPECT_EQ(kltest::InChild(
                [&]() -> std::string {
                  std::vector<std::string> seen;
                  auto config = NewCoreConfigFromPath(
                      cf, nb, [&](const Error& e) { seen.push_back(e.Message()); });
                  if (config->IsLoggedIn()) return "read it";
                  config->SetUAAToken("bearer new");
                  // One report from the read and one from the refused save.
                  if (seen.size() != 2) return "errors reported: " + std::to_string(seen.size());
                  // The first letter is left out so that "Permission" and "permission" both match.
                  if (seen[0].find("ermission") == std::string::npos) return seen[0];
                  return "";
                },
                true),
            "");
  // Without read access restored, the comparison below could fail on the mode and not on the
  // content.
  testsupport::SetMode(cfPath, 0600);
  EXPECT_EQ(cfFile(), content);
}

// A Cloud Foundry file that is there but does not decode still holds the
// user's login and the other CLI's settings: it is reported by name, by every
// read (a caller that went on after the first report must not take an empty
// record for a logged-out user), and never replaced.
TEST_F(CoreConfigTest, UndecodableCloudFoundryFileIsReportedAndNeverOverwritten) {
  // Has no closing brace, so the token is there to see but the document does not parse.
  const std::string login = R"({"ConfigVersion": 3, "AccessToken": "bearer keep")";
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"truncated", login},
      {"not JSON", "{ not json"},
      {"wrong type", R"({"ConfigVersion": 3, "AccessToken": "bearer keep", "SSLDisabled": "no"})"},
  };
  // Each round does a read, a set and another read, which accounts for the three reports. In the
  // last case a single value of the wrong type in otherwise valid JSON is enough to block the
  // save.
  for (const auto& c : cases) {
    errors.clear();
    kltest::WriteFile(cfPath, c.content);
    auto config = open();
    config->IsLoggedIn();
    config->SetUAAToken("bearer new");
    config->APIEndpoint();
    EXPECT_EQ(cfFile(), c.content) << c.name;
    ASSERT_EQ(errors.size(), 3u) << c.name;
    EXPECT_THAT(errors[0], HasSubstr(cfPath)) << c.name;
    EXPECT_THAT(errors[1], HasSubstr("not saved")) << c.name;
    EXPECT_EQ(errors[2], errors[0]) << c.name;
  }
}

TEST_F(CoreConfigTest, ClearSessionLogsOutOfBothFiles) {
  kltest::WriteFile(cfPath, R"({"ConfigVersion": 3, "Target": "https://api",
    "AccessToken": "bearer u", "RefreshToken": "ur",
    "OrganizationFields": {"GUID": "o", "Name": "org", "QuotaDefinition": {"name": "q"}},
    "SpaceFields": {"GUID": "s", "Name": "dev", "AllowSSH": true}})");
  kltest::WriteFile(nbPath, R"({"Region": "eu", "IAMToken": "bearer i",
    "IAMRefreshToken": "ir", "Account": {"GUID": "a", "Name": "n"}})");
  auto config = open();
  // Empties the tokens, organization, space and account, and keeps what is not tied to a login:
  // the API endpoint and the region.
  config->ClearSession();
  EXPECT_FALSE(config->IsLoggedIn());
  EXPECT_EQ(config->UAARefreshToken(), "");
  EXPECT_EQ(config->OrganizationFields(), models::OrganizationFields{});
  EXPECT_EQ(config->SpaceFields(), models::SpaceFields{});
  EXPECT_EQ(config->IAMToken(), "");
  EXPECT_EQ(config->IAMRefreshToken(), "");
  EXPECT_FALSE(config->HasAccount());
  EXPECT_EQ(config->APIEndpoint(), "https://api");
  EXPECT_EQ(config->Region(), "eu");

  // The getters above answer from memory; this makes sure the same values reached both files, down
  // to the organization's quota.
  auto cf = ordered_json::parse(cfFile());
  EXPECT_EQ(cf["AccessToken"], "");
  EXPECT_EQ(cf["OrganizationFields"]["QuotaDefinition"]["name"], "");
  auto nb = ordered_json::parse(nbFile());
  EXPECT_EQ(nb["IAMToken"], "");
  EXPECT_EQ(nb["Account"]["GUID"], "");
}

TEST_F(CoreConfigTest, ClearAPIInfoEmptiesTargetAndRegion) {
  kltest::WriteFile(cfPath, R"({"ConfigVersion": 3, "Target": "https://api", "APIVersion": "3"})");
  kltest::WriteFile(nbPath, R"({"Region": "eu"})");
  auto config = open();
  // Touches one key in each file. The API version stays, so the endpoint counts as missing because
  // of its empty target.
  config->ClearAPIInfo();
  EXPECT_EQ(ordered_json::parse(cfFile())["Target"], "");
  EXPECT_EQ(ordered_json::parse(cfFile())["APIVersion"], "3");
  EXPECT_EQ(ordered_json::parse(nbFile())["Region"], "");
}

TEST_F(CoreConfigTest, ReloadCFReadsTheFileAgain) {
  kltest::WriteFile(cfPath, R"({"ConfigVersion": 3, "AccessToken": "bearer one"})");
  auto config = open();
  EXPECT_EQ(config->UAAToken(), "bearer one");
  // Written past the open object, which goes on answering from its first load until it is told to
  // reload.
  kltest::WriteFile(cfPath, R"({"ConfigVersion": 3, "AccessToken": "bearer two"})");
  EXPECT_EQ(config->UAAToken(), "bearer one") << "read once";
  config->ReloadCF();
  EXPECT_EQ(config->UAAToken(), "bearer two");
}

TEST_F(CoreConfigTest, PluginRepoOperationsIgnoreLetterCase) {
  auto config = open();
  auto found = config->PluginRepo("NIMBARA");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Name, "Nimbara");
  EXPECT_FALSE(config->PluginRepo("other"));

  config->SetPluginRepo({"Other", "https://o"});
  config->SetPluginRepo({"Other", "https://o2"});
  config->UnSetPluginRepo("OTHER");
  EXPECT_THAT(config->PluginRepos(),
              ElementsAre(models::PluginRepo{"Nimbara", "https://plugins.nimbara.cloud"},
                          models::PluginRepo{"Other", "https://o2"}));

  const std::string before = nbFile();
  // A save puts a new file in place of the old one, so a changed identity reveals a rewrite even
  // when the text is the same.
  const auto identity = testsupport::FileIdentity(nbPath);
  config->UnSetPluginRepo("absent");
  EXPECT_NE(testsupport::FileIdentity(nbPath), identity)
      << "the file is written also when nothing matched";
  EXPECT_EQ(nbFile(), before);
}

TEST_F(CoreConfigTest, DerivedValues) {
  struct Case {
    std::string doppler, loggregator, want;
  } cases[] = {
      {"wss://doppler.x", "wss://loggregator.x", "wss://doppler.x"},
      {"", "wss://loggregator.x/loggregator", "wss://doppler.x/loggregator"},
      {"", "", ""},
      {"", "wss://logs.x", "wss://logs.x"},
  };
  for (const auto& c : cases) {
    kltest::WriteFile(cfPath, json{{"ConfigVersion", 3},
                                   {"DopplerEndPoint", c.doppler},
                                   {"LoggregatorEndPoint", c.loggregator}}
                                  .dump());
    // Opens a new object for each case, since one that has already loaded would not see the new
    // file.
    EXPECT_EQ(open()->DopplerEndpoint(), c.want) << c.loggregator;
  }

  // Half-filled records: an identifier without its name, or a target without its version, does not
  // count as present.
  kltest::WriteFile(cfPath, R"({"ConfigVersion": 3, "Target": "https://api",
    "OrganizationFields": {"GUID": "o"}, "SpaceFields": {"GUID": "s"}})");
  auto config = open();
  EXPECT_FALSE(config->HasAPIEndpoint()) << "no API version";
  EXPECT_FALSE(config->HasOrganization()) << "no name";
  EXPECT_FALSE(config->HasSpace()) << "no name";
}

TEST_F(CoreConfigTest, UserClaimsComeFromTheAccessToken) {
  auto config = open();
  // The claims are taken from the token when a getter asks for them, so replacing the token
  // changes the answers at once.
  config->SetUAAToken(
      kltest::Token({{"email", "ann@example.com"}, {"user_id", "u-1"}, {"user_name", "ann"}}));
  EXPECT_EQ(config->UserEmail(), "ann@example.com");
  EXPECT_EQ(config->UserGUID(), "u-1");
  EXPECT_EQ(config->Username(), "ann");
  // A token that cannot be decoded gives empty claims and no exception.
  config->SetUAAToken("bearer not-a-token");
  EXPECT_EQ(config->UserEmail(), "");
  EXPECT_EQ(config->Username(), "");
}

TEST_F(CoreConfigTest, HandlerThatRaisesStopsTheOperationAndLeavesTheReaderUsable) {
  kltest::WriteFile(nbPath, "nonsense");
  // The exception leaves from inside the getter, so whatever the getter holds at that moment must
  // be released on the way out.
  auto config = NewCoreConfigFromPath(cfPath, nbPath, [](const Error& e) {
    plugin::RaiseFailure("Configuration error: " + e.Message());
  });
  try {
    config->IAMToken();
    FAIL() << "no failure raised";
  } catch (const plugin::RunFailure& f) {
    // The load error is kept, so the second call below raises again and does not return an empty
    // token.
    EXPECT_THAT(f.Text(), HasSubstr("Configuration error: decode " + nbPath + ": "));
  }
  // Had the lock not been released, this would hang rather than raise again.
  EXPECT_THROW(config->IAMToken(), plugin::RunFailure);
}

// Bad input has no error path here: a token without a type in front, with too few parts or with
// unreadable claims gives empty account fields.
TEST(NewIAMTokenInfo, ReadsTheAccountClaim) {
  struct Case {
    const char* name;
    std::string token;
    std::string account, ims;
  } cases[] = {
      {"typed token", kltest::Token({{"account", {{"bss", "acc-1"}, {"ims", "99"}}}}), "acc-1",
       "99"},
      {"no type in front",
       kltest::Token({{"account", {{"bss", "acc-1"}}}}).substr(std::string("bearer ").size()), "",
       ""},
      {"two parts", "bearer aaa.bbb", "", ""},
      {"claims not base64", "bearer a.!!!.c", "", ""},
      {"claims not JSON", "bearer a." + kltest::Base64URL("nope") + ".c", "", ""},
      {"no account claim", kltest::Token({{"sub", "x"}}), "", ""},
      {"account of the wrong type", kltest::Token({{"account", "acc-1"}}), "", ""},
      {"padding of one", kltest::Token({{"account", {{"bss", "ab"}}}}), "ab", ""},
      {"padding of two", kltest::Token({{"account", {{"bss", "abcd"}}}}), "abcd", ""},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    auto info = NewIAMTokenInfo(c.token);
    EXPECT_EQ(info.Accounts.AccountID, c.account) << c.name;
    EXPECT_EQ(info.Accounts.IMSAccountID, c.ims) << c.name;
  }
}

TEST(HostLocale, IsTheCloudFoundryFilesLocaleAndIgnoresErrors) {
  ScratchDir dir;
  // The lookup takes no path, so the environment has to lead it to the scratch directory.
  kltest::EnvGuard env({{"NIMBARA_HOME", dir.path()}});
  kltest::WriteFile(dir / ".nimbara/.cf/config.json", R"({"ConfigVersion": 3, "Locale": "fr_FR"})");
  EXPECT_EQ(HostLocale(), "fr_FR");
  kltest::WriteFile(dir / ".nimbara/.cf/config.json", R"({"ConfigVersion": 3, "Locale": "en_us"})");
  // The second value is seen without a reload, so each call reads the file afresh.
  EXPECT_EQ(HostLocale(), "en_us") << "handed over as written; the caller decides";
  std::filesystem::remove(dir / ".nimbara/.cf/config.json");
  // A directory in place of the file makes the read fail, and the answer is then an empty locale.
  std::filesystem::create_directories(dir / ".nimbara/.cf/config.json");
  EXPECT_EQ(HostLocale(), "");
}

// The home folder's name is the user's: the host files must load and save
// under any name, not only under one the system's narrow code page can hold.
TEST(NewCoreConfig, WorksUnderAHomeWithNonASCIICharacters) {
  ScratchDir dir;
  // The first name fits a Western European code page and the second does not, so a narrow
  // conversion of the path would show up in at least one of them.
  for (const std::string folder : {"Zo\u00eb", "\u7530\u4e2d"}) {
    SCOPED_TRACE(folder);
    const std::string home = dir / folder;
    // Set before the configuration is created, because its paths come from the environment this
    // time and not from arguments.
    kltest::EnvGuard env({{"NIMBARA_HOME", home}});
    std::vector<std::string> errors;
    const auto collect = [&](const Error& e) { errors.push_back(e.Message()); };
    auto config = NewCoreConfig(collect);
    // Puts the same characters into the content, so the round trip covers the encoding of values
    // as well as of paths.
    config->SetIAMToken("bearer " + folder);
    config->SetAPIEndpoint("https://api.example");
    EXPECT_THAT(errors, ElementsAre());
    EXPECT_TRUE(
        std::filesystem::is_regular_file(testsupport::U8Path(home + "/.nimbara/config.json")));
    EXPECT_TRUE(
        std::filesystem::is_regular_file(testsupport::U8Path(home + "/.nimbara/.cf/config.json")));

    // A second object has nothing in memory, so its answers must come from the two files.
    auto again = NewCoreConfig(collect);
    EXPECT_EQ(again->IAMToken(), "bearer " + folder);
    EXPECT_EQ(again->APIEndpoint(), "https://api.example");
    // Replaces the file saved above, to show that the separate locale lookup finds its way through
    // the same folder name.
    kltest::WriteFile(home + "/.nimbara/.cf/config.json",
                      R"({"ConfigVersion": 3, "Locale": "de_DE"})");
    EXPECT_EQ(HostLocale(), "de_DE");
    EXPECT_THAT(errors, ElementsAre());
  }
}

}  // namespace
}  // namespace nbsdk::core_config
