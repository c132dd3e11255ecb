/*
 * Runs the two configuration stores against real files in scratch directories and checks what ends
 * up on disk, not just what is returned. DiskPersistor is tested for creating directories, keeping
 * file modes, round trips and naming the broken file in its errors. CFConfigPersistor is tested
 * for the opposite duty: a missing file is filled from memory, but a file that exists and cannot
 * be used must survive untouched. An error is a filled MaybeError, so ASSERT_FALSE means success.
 * Several tests set the process's creation mask and do not restore it, so a test that depends on
 * the mask sets its own.
 */
#include "nimbara-cli-sdk/nimbara/configuration/persistor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/cf_config_data.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/nb_config_data.h"
#include "nimbara-cli-sdk/nimbara/configuration/scratch.h"
#include "nimbara-cli-sdk/plugin/plugin_config.h"
#include "support/os.h"

namespace nbsdk::configuration {
namespace {

using core_config::CFConfigData;
using core_config::NBConfigData;
using kltest::ModeOf;
using kltest::ScratchDir;

using SettingsMap = plugin::pluginConfigImpl::settingsMap;

TEST(DiskPersistor, SaveCreatesDirectoriesAndFile) {
  ScratchDir dir;
  DiskPersistor p(dir / "a/b/config.json");
  SettingsMap m;
  m.values["zeta"] = 1;
  m.values["Alpha"] = "x";
  ASSERT_FALSE(p.Save(m));
  // "zeta" was inserted first yet comes second, so the file is ordered by key, not by insertion.
  // The comparison is exact: two-space indent and no line feed at the end.
  EXPECT_EQ(kltest::ReadFile(dir / "a/b/config.json"), "{\n  \"Alpha\": \"x\",\n  \"zeta\": 1\n}");
  // The second text is shorter than the first, so any tail left over from the old content would
  // show.
  ASSERT_FALSE(p.Save(SettingsMap{}));
  EXPECT_EQ(kltest::ReadFile(dir / "a/b/config.json"), "{}");
}

TEST(DiskPersistor, SaveGivesNewFilesTheirModesAndKeepsAnOldFilesMode) {
  if (testsupport::OnWindows()) GTEST_SKIP() << "Windows files have no permission bits";
  ScratchDir dir;
  // Under mask 022 default creation would give 0755 directories and 0644 files. The 0700 and 0600
  // expected below can therefore come only from modes the code asks for itself.
  testsupport::SetCreationMask(022);
  DiskPersistor p(dir / "a/b/config.json");
  ASSERT_FALSE(p.Save(SettingsMap{}));
  EXPECT_EQ(ModeOf(dir / "a"), 0700u);
  EXPECT_EQ(ModeOf(dir / "a/b"), 0700u);
  EXPECT_EQ(ModeOf(dir / "a/b/config.json"), 0600u);

  // 0644 differs from the 0600 of a new file, so a Save that put a fresh file in place without
  // carrying the mode over would be noticed.
  testsupport::SetMode(dir / "a/b/config.json", 0644);
  ASSERT_FALSE(p.Save(SettingsMap{}));
  EXPECT_EQ(ModeOf(dir / "a/b/config.json"), 0644u);
}

// Load and Save under a home whose name is not ASCII: the paths are UTF-8
// in the program and must reach the system's API intact.
TEST(DiskPersistor, PathsWithNonASCIICharacters) {
  ScratchDir dir;
  // The first name fits in Latin-1 and the second does not, so a conversion through a single-byte
  // code page cannot pass both.
  for (const std::string folder : {"Zo\u00eb", "\u7530\u4e2d"}) {
    SCOPED_TRACE(folder);
    const std::string file = dir / (folder + "/.nimbara/config.json");
    SettingsMap m;
    m.values["owner"] = folder;
    ASSERT_FALSE(DiskPersistor(file).Save(m));
    // Looks the file up without the persistor. If Save and Load garbled the name in the same way,
    // the round trip alone would still succeed.
    EXPECT_TRUE(std::filesystem::is_regular_file(testsupport::U8Path(file)));
    SettingsMap back;
    ASSERT_FALSE(DiskPersistor(file).Load(back));
    EXPECT_EQ(back.values["owner"], folder);
    EXPECT_TRUE(DiskPersistor(file).Exists());
  }
}

TEST(DiskPersistor, LoadOfAnEmptyObjectLeavesTheRecordAlone) {
  ScratchDir dir;
  kltest::WriteFile(dir / "config.json", "{}");
  NBConfigData d;
  // Set before loading, so that a Load which reset fields absent from the file would be caught.
  d.Region = "eu-de";
  d.HTTPTimeout = 30;
  ASSERT_FALSE(DiskPersistor(dir / "config.json").Load(d));
  EXPECT_EQ(d.Region, "eu-de");
  EXPECT_EQ(d.HTTPTimeout, 30);
}

// Outside input: each comes back as an error, none crashes.
TEST(DiskPersistor, LoadReportsBadFiles) {
  ScratchDir dir;
  // Makes the path exist without being a readable file, which must give Generic and not the
  // NotExist of a missing path.
  std::filesystem::create_directory(dir / "directory");
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: leave the path as it is
    std::string file;
    std::string text;  // expected in the error
    ErrorKind kind;
  } cases[] = {
      {"missing", std::nullopt, "missing.json", "missing.json", ErrorKind::NotExist},
      {"directory", std::nullopt, "directory", "directory", ErrorKind::Generic},
      {"invalid JSON", "{\"Region\": ", "a.json", "parse error", ErrorKind::Generic},
      {"empty", "", "b.json", "parse error", ErrorKind::Generic},
      {"invalid UTF-8", "{\"Region\": \"\xff\xfe\"}", "c.json", "UTF-8", ErrorKind::Generic},
      {"deep nesting", "{\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "}",
       "d.json", "nesting", ErrorKind::Generic},
      {"top-level array", "[1, 2]", "e.json", "array", ErrorKind::Generic},
      {"wrong type", "{\"HTTPTimeout\": \"soon\"}", "f.json", "HTTPTimeout", ErrorKind::Generic},
  };
  for (const auto& c : cases) {
    // An engaged but empty string still writes a zero-length file; only nullopt skips the write.
    // That keeps the "empty" case apart from "missing".
    if (c.content) kltest::WriteFile(dir / c.file, *c.content);
    NBConfigData d;
    MaybeError err = DiskPersistor(dir / c.file).Load(d);
    // Has to be an ASSERT, because the lines below dereference err. A failure here also ends the
    // loop, leaving later cases unrun.
    ASSERT_TRUE(err) << c.name;
    EXPECT_NE(err->Message().find(c.text), std::string::npos) << c.name << ": " << err->Message();
    EXPECT_NE(err->Message().find(dir / c.file), std::string::npos)
        << c.name << ": the user must learn which file is broken: " << err->Message();
    EXPECT_EQ(err->Kind(), c.kind) << c.name;
  }
}

TEST(DiskPersistor, TextThatIsNotUTF8IsNotWritten) {
  ScratchDir dir;
  kltest::WriteFile(dir / "config.json", "{}");
  SettingsMap m;
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is "(" and not a continuation byte, so the
  // value has no valid JSON text.
  m.values["k"] = std::string("\xc3\x28");
  EXPECT_TRUE(DiskPersistor(dir / "config.json").Save(m));
  // The failure has to come before the file is truncated, or the user's old settings would be lost
  // along with the new ones.
  EXPECT_EQ(kltest::ReadFile(dir / "config.json"), "{}");
}

TEST(CFConfigPersistor, MissingFileIsWrittenFromMemory) {
  ScratchDir dir;
  if (!testsupport::OnWindows()) testsupport::SetCreationMask(022);
  CFConfigPersistor p(dir / ".cf/config.json");
  CFConfigData d;
  d.Target = "https://api.example";
  // Load, not Save, creates the directory and the file here: a missing file counts as success and
  // the record passed in is written out.
  ASSERT_FALSE(p.Load(d));
  // Each system's way of keeping the directory out of the user's sight.
  if (testsupport::OnWindows()) {
    EXPECT_TRUE(testsupport::IsHidden(dir / ".cf"));
  } else {
    EXPECT_EQ(ModeOf(dir / ".cf"), 0700u);
    EXPECT_EQ(ModeOf(dir / ".cf/config.json"), 0600u);
  }
  auto written = nlohmann::json::parse(*kltest::ReadFile(dir / ".cf/config.json"));
  // The test never sets ConfigVersion, so the 3 is supplied by the code under test.
  EXPECT_EQ(written["ConfigVersion"], 3);
  EXPECT_EQ(written["Target"], "https://api.example");
}

// The file is shared with another CLI and holds the user's login: one that
// is there but cannot be used is reported by name and left exactly as it is.
TEST(CFConfigPersistor, FileThatIsThereButUnusableIsReportedAndLeftAlone) {
  // The closing brace is left off on purpose. Used alone this is the truncated case; the array
  // case appends "}]" and so holds a complete object of the wrong top-level type.
  const std::string login = R"({"ConfigVersion": 3, "AccessToken": "bearer keep")";
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"truncated", login},
      {"not JSON", "not json"},
      {"empty", ""},
      {"wrong type", R"({"ConfigVersion": 3, "AccessToken": 5, "Target": "https://api"})"},
      {"an array", "[" + login + "}]"},
      {"nested too deep", std::string(600, '[') + std::string(600, ']')},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so no file or rewrite from an earlier case can affect the
    // next.
    ScratchDir dir;
    const std::string file = dir / ".cf/config.json";
    kltest::WriteFile(file, c.content);
    CFConfigData d;
    MaybeError err = CFConfigPersistor(file).Load(d);
    ASSERT_TRUE(err) << c.name;
    EXPECT_NE(err->Message().find(file), std::string::npos) << c.name << ": " << err->Message();
    // Compares whole contents, because treating an unusable file like a missing one would
    // overwrite the login with the empty record d.
    EXPECT_EQ(kltest::ReadFile(file), c.content) << c.name;
  }
}

TEST(CFConfigPersistor, FileOverTheReadLimitIsReportedAndLeftAlone) {
  ScratchDir dir;
  const std::string file = dir / ".cf/config.json";
  const std::string start = R"({"ConfigVersion": 3, "AccessToken": "bearer keep"})";
  kltest::WriteFile(file, start);
  // Zeros after the object: a file system with holes stores none of them.
  std::filesystem::resize_file(testsupport::U8Path(file), file_helpers::kMaxReadSize + 1);
  CFConfigData d;
  MaybeError err = CFConfigPersistor(file).Load(d);
  ASSERT_TRUE(err);
  EXPECT_NE(err->Message().find(file), std::string::npos) << err->Message();
  // A rewrite from memory would shrink the file, so the size alone reveals one. Only the head is
  // read back below, which avoids loading the whole oversized file.
  EXPECT_EQ(std::filesystem::file_size(testsupport::U8Path(file)), file_helpers::kMaxReadSize + 1);
  std::ifstream in(testsupport::U8Path(file), std::ios::binary);
  std::string head(start.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  EXPECT_EQ(head, start);
}

TEST(CFConfigPersistor, UnreadableFileIsLeftAloneAndReported) {
  if (testsupport::OnWindows()) {
    GTEST_SKIP() << "needs permission bits and a child without privileges";
  }
  ScratchDir dir;
  // The child without privileges must be able to pass through the scratch directory; otherwise it
  // would fail there and not at the file.
  testsupport::SetMode(dir.path(), 0755);
  const std::string content = "{\"ConfigVersion\": 3, \"AccessToken\": \"bearer keep\"}";
  kltest::WriteFile(dir / ".cf/config.json", content);
  testsupport::SetMode(dir / ".cf/config.json", 0000);
  testsupport::SetMode(dir / ".cf", 0777);  // a rewrite would be possible
  std::string file = dir / ".cf/config.json";
  // The child reports through its returned string: empty means the expected Permission error, and
  // anything else shows up in the failure message. A child is needed because a privileged user can
  // read a file even with mode 0000.
  EXPECT_EQ(kltest::InChild(
                [&]() -> std::string {
                  CFConfigData d;
                  MaybeError err = CFConfigPersistor(file).Load(d);
                  if (!err) return "no error";
                  return err->Kind() == ErrorKind::Permission ? "" : err->Message();
                },
                true),
            "");
  // Gives read permission back first, since the parent may itself run without privileges and
  // ReadFile would then return nullopt.
  testsupport::SetMode(file, 0600);
  EXPECT_EQ(kltest::ReadFile(file), content);
}

// Save on its own fails when the directory is missing, unlike DiskPersistor's Save and unlike this
// class's Load, which both create it.
TEST(CFConfigPersistor, SaveDoesNotCreateTheDirectory) {
  ScratchDir dir;
  EXPECT_TRUE(CFConfigPersistor(dir / ".cf/config.json").Save(CFConfigData{}));
  EXPECT_FALSE(std::filesystem::exists(testsupport::U8Path(dir / ".cf")));
}

}  // namespace
}  // namespace nbsdk::configuration
