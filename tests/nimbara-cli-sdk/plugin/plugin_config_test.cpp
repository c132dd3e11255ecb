/*
 * Drives pluginConfigImpl over a real settings file in a scratch folder, from the typed getters
 * down to the exact bytes a change writes. The fixture's store() puts the given JSON on disk and
 * returns a new store; a test then reads through the getters, or changes a key and compares the
 * file. A getter result carries a value and an optional err, and the two are checked together
 * because a failed conversion still yields the default. A file that cannot be loaded raises
 * RunFailure, while a failed save comes back as the return value of Set.
 */
#include "nimbara-cli-sdk/plugin/plugin_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>

#include "nimbara-cli-sdk/nimbara/configuration/scratch.h"
#include "nimbara-cli-sdk/plugin/run_failure.h"
#include "support/os.h"

namespace nbsdk::plugin {
namespace {

using kltest::ScratchDir;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class PluginConfigTest : public ::testing::Test {
 protected:
  // A store over `content` written to the settings file (none: no file).
  pluginConfigImpl& store(std::optional<std::string> content) {
    // Without content the file is left as it is, not removed, so a second store can read back what
    // an earlier one wrote.
    if (content) kltest::WriteFile(file, *content);
    // The assignment destroys the previous store, so a reference from an earlier call must not be
    // used past this point.
    store_ =
        std::make_unique<pluginConfigImpl>(std::make_shared<configuration::DiskPersistor>(file));
    return *store_;
  }

  ScratchDir dir;
  // Needs dir, so it must stay declared after it: members are initialised in declaration order.
  std::string file = dir / "plugins/kelvane/config.json";
  std::unique_ptr<pluginConfigImpl> store_;
};

// Each row is one stored value (as the file holds it) and what each scalar
// getter makes of it; nothing means a TypeError.
TEST_F(PluginConfigTest, ScalarConversions) {
  // JSON numbers and strings follow different rules. The number 2.9 truncates toward zero to the
  // int 2, but the string "1.5" is no int at all. A string's prefix sets the base for GetInt
  // alone: "010" is octal 8 there and decimal 10 for GetFloat, and "08" is no valid octal, so only
  // GetFloat takes it.
  struct Row {
    const char* value;  // JSON text
    std::optional<std::string> as_string;
    std::optional<bool> as_bool;
    std::optional<int> as_int;
    std::optional<double> as_float;
  } rows[] = {
      {"8080", "8080", std::nullopt, 8080, 8080},
      {"2.9", "2.9", std::nullopt, 2, 2.9},
      {"-2.9", "-2.9", std::nullopt, -2, -2.9},
      {"0.5", "0.5", std::nullopt, 0, 0.5},
      {"1e21", "1000000000000000000000", std::nullopt, std::nullopt, 1e21},
      {"true", "true", true, std::nullopt, std::nullopt},
      {"false", "false", false, std::nullopt, std::nullopt},
      {R"("0x1F")", "0x1F", std::nullopt, 31, std::nullopt},
      {R"("-0X10")", "-0X10", std::nullopt, -16, std::nullopt},
      {R"("010")", "010", std::nullopt, 8, 10},
      {R"("08")", "08", std::nullopt, std::nullopt, 8},
      {R"("0")", "0", false, 0, 0},
      {R"("+7")", "+7", std::nullopt, 7, 7},
      {R"("1.5")", "1.5", std::nullopt, std::nullopt, 1.5},
      {R"("-1.5e3")", "-1.5e3", std::nullopt, std::nullopt, -1500},
      {R"("2147483647")", "2147483647", std::nullopt, INT_MAX, 2147483647.0},
      {R"("2147483648")", "2147483648", std::nullopt, std::nullopt, 2147483648.0},
      {R"("-2147483648")", "-2147483648", std::nullopt, INT_MIN, -2147483648.0},
      {R"("1e400")", "1e400", std::nullopt, std::nullopt, std::nullopt},
      {R"("Infinity")", "Infinity", std::nullopt, std::nullopt, INFINITY},
      {R"("-inf")", "-inf", std::nullopt, std::nullopt, -INFINITY},
      {R"("True")", "True", true, std::nullopt, std::nullopt},
      {R"("t")", "t", true, std::nullopt, std::nullopt},
      {R"("F")", "F", false, std::nullopt, std::nullopt},
      {R"("1")", "1", true, 1, 1},
      {R"("yes")", "yes", std::nullopt, std::nullopt, std::nullopt},
      {R"("")", "", std::nullopt, std::nullopt, std::nullopt},
      {R"(" 1")", " 1", std::nullopt, std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {R"({"a": 1})", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  // The rows share one document under the keys k0, k1 and so on, so a single store answers for the
  // whole table.
  json doc = json::object();
  for (size_t i = 0; i < std::size(rows); ++i)
    doc["k" + std::to_string(i)] = json::parse(rows[i].value);
  auto& s = store(doc.dump());

  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& r = rows[i];
    const std::string key = "k" + std::to_string(i);
    SCOPED_TRACE(r.value);

    // No row converts to "dflt", -7 or 0.25, so a value equal to one of these defaults can only be
    // the fallback.
    auto str = s.GetStringWithDefault(key, "dflt");
    EXPECT_EQ(str.value, r.as_string.value_or("dflt"));
    EXPECT_EQ(str.err.has_value(), !r.as_string);

    // Here the default true is also a real result, so the check of err is what tells a fallback
    // from a conversion.
    auto b = s.GetBoolWithDefault(key, true);
    EXPECT_EQ(b.value, r.as_bool.value_or(true));
    EXPECT_EQ(b.err.has_value(), !r.as_bool);

    auto n = s.GetIntWithDefault(key, -7);
    EXPECT_EQ(n.value, r.as_int.value_or(-7));
    EXPECT_EQ(n.err.has_value(), !r.as_int);

    auto f = s.GetFloatWithDefault(key, 0.25);
    EXPECT_EQ(f.value, r.as_float.value_or(0.25));
    EXPECT_EQ(f.err.has_value(), !r.as_float);
  }

  auto nan = s.GetFloat("nan");
  EXPECT_EQ(nan.value, 0);  // absent: the default, no error
  EXPECT_FALSE(nan.err);
  // Set returns an optional error, so false means it worked. NaN is kept out of the table because
  // it compares unequal even to itself and would fail EXPECT_EQ.
  ASSERT_FALSE(s.Set("nan", "NaN"));
  EXPECT_TRUE(std::isnan(s.GetFloat("nan").value));
}

TEST_F(PluginConfigTest, TypeErrorNamesTheKeyAndTheType) {
  // The second element of "list" is an object, so the slice getters fail on it although the 1
  // before it would convert.
  auto& s = store(R"({"port": 8080, "list": [1, {"a": 1}], "map": [1]})");
  struct Case {
    std::optional<TypeError> err;
    const char* type;
  } cases[] = {
      {s.GetBool("port").err, "bool"},
      {s.GetString("list").err, "string"},
      {s.GetFloat("map").err, "float64"},
      {s.GetInt("list").err, "int"},
      {s.GetSlice("port").err, "[]interface{}"},
      {s.GetStringSlice("list").err, "[]string"},
      {s.GetIntSlice("list").err, "[]int"},
      {s.GetFloatSlice("port").err, "[]float64"},
      {s.GetStringMap("map").err, "map[string]interface{}"},
      {s.GetStringMapString("port").err, "map[string]string"},
  };
  for (const auto& c : cases) {
    // Has to be an ASSERT: the next line dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(c.err) << c.type;
    EXPECT_EQ(c.err->ExpectedType, c.type);
  }
  // cases[0] is GetBool("port"), which is where the key and the type in this text come from.
  EXPECT_EQ(cases[0].err->Message(), "plugin config: port - unable to convert value to type bool.");
}

TEST_F(PluginConfigTest, ListsAndMaps) {
  auto& s = store(R"({"mixed": [1, "2", 3.7], "objects": [{"a": 1}],
    "strings": {"a": 1, "b": true, "c": "x"}, "nested": {"a": [1]}})");

  // Elements follow the scalar rules one by one: for ints, "2" parses to 2 and 3.7 truncates to 3,
  // while for strings 3.7 keeps its digits.
  EXPECT_THAT(s.GetIntSlice("mixed").value, ElementsAre(1, 2, 3));
  EXPECT_THAT(s.GetStringSlice("mixed").value, ElementsAre("1", "2", "3.7"));
  EXPECT_THAT(s.GetFloatSlice("mixed").value, ElementsAre(1, 2, 3.7));
  EXPECT_EQ(s.GetSlice("mixed").value.size(), 3u);
  // An element that cannot convert and a map in place of a list both give an empty value with an
  // error, never a partly filled list.
  for (auto r : {s.GetIntSlice("objects"), s.GetIntSlice("strings")}) {
    EXPECT_TRUE(r.value.empty());
    EXPECT_TRUE(r.err);
  }
  EXPECT_TRUE(s.GetStringSlice("objects").value.empty());
  auto absent = s.GetStringSlice("absent");
  EXPECT_TRUE(absent.value.empty());
  EXPECT_FALSE(absent.err);

  auto m = s.GetStringMapString("strings");
  EXPECT_FALSE(m.err);
  EXPECT_EQ(m.value, (std::map<std::string, std::string>{{"a", "1"}, {"b", "true"}, {"c", "x"}}));
  // The inner [1] has no string form, which fails the whole map; GetStringMap below takes the same
  // key because it leaves the inner values as JSON.
  EXPECT_TRUE(s.GetStringMapString("nested").err);
  EXPECT_TRUE(s.GetStringMapString("nested").value.empty());
  auto any = s.GetStringMap("nested");
  EXPECT_FALSE(any.err);
  EXPECT_EQ(json(any.value), json::parse(R"({"a": [1]})"));
  EXPECT_FALSE(s.GetStringMap("absent").err);
}

TEST_F(PluginConfigTest, NullCountsAsAbsent) {
  auto& s = store(R"({"k": null})");
  EXPECT_FALSE(s.Exists("k"));
  EXPECT_FALSE(s.Get("k"));
  auto got = s.GetStringWithDefault("k", "dflt");
  EXPECT_EQ(got.value, "dflt");
  // Null takes the path of an absent key, not that of a failed conversion, which would set err
  // beside the same default.
  EXPECT_FALSE(got.err);
  EXPECT_EQ(s.GetWithDefault("k", 5), json(5));
}

TEST_F(PluginConfigTest, MissingFileIsCreatedOnFirstUse) {
  auto& s = store(std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(testsupport::U8Path(file)))
      << "nothing is read before the first operation";
  // Exists only asks a question, but as the first operation it triggers the load, and the load
  // creates the file with an empty object.
  EXPECT_FALSE(s.Exists("anything"));
  EXPECT_EQ(kltest::ReadFile(file), "{}");
}

TEST_F(PluginConfigTest, MissingFileIsCreatedForTheOwnerOnly) {
  if (testsupport::OnWindows()) GTEST_SKIP() << "Windows files have no permission bits";
  // With this mask, files made with the usual 0666 and 0777 would end up as 0644 and 0755, so the
  // modes below show that the store asks for narrower ones itself.
  testsupport::SetCreationMask(022);
  EXPECT_FALSE(store(std::nullopt).Exists("anything"));
  EXPECT_EQ(kltest::ModeOf(file), 0600u);
  EXPECT_EQ(kltest::ModeOf(dir / "plugins/kelvane"), 0700u);
}

TEST_F(PluginConfigTest, SettingsFileUnderAFolderWithNonASCIICharacters) {
  for (const std::string folder : {"Zo\u00eb", "\u7530\u4e2d"}) {
    SCOPED_TRACE(folder);
    // store() reads this member on each call, so the assignment redirects both stores made below.
    file = dir / (folder + "/.nimbara/plugins/kelvane/config.json");
    ASSERT_FALSE(store(std::nullopt).Set("owner", folder));
    EXPECT_EQ(kltest::ReadFile(file), "{\n  \"owner\": \"" + folder + "\"\n}");
    // A second store has to load from disk, so this proves the path and the text survive the round
    // trip and not just the first store's map.
    EXPECT_EQ(store(std::nullopt).GetString("owner").value, folder);
  }
}

TEST_F(PluginConfigTest, SetAndEraseWriteTheWholeFileInKeyOrder) {
  auto& s = store(R"({"b": 1, "A": {"z": 1, "a": 2}})");
  ASSERT_FALSE(s.Set("a", json::array({"x", 2})));
  // Keys sort by byte value, so "A" comes before "a" and "a" before "b". Nested objects are sorted
  // too: "z" was given first and is written last.
  EXPECT_EQ(
      kltest::ReadFile(file),
      "{\n  \"A\": {\n    \"a\": 2,\n    \"z\": 1\n  },\n  \"a\": [\n    \"x\",\n    2\n  ],\n"
      "  \"b\": 1\n}");

  // The store works on its map and never reads the file again.
  kltest::WriteFile(file, R"({"b": "changed elsewhere"})");
  EXPECT_EQ(s.Get("a"), json::array({"x", 2}));
  EXPECT_EQ(s.Get("b"), json(1));

  // The save writes the map in memory, so the text put into the file from outside is lost, and "b"
  // is 1 again.
  ASSERT_FALSE(s.Erase("A"));
  EXPECT_EQ(kltest::ReadFile(file), "{\n  \"a\": [\n    \"x\",\n    2\n  ],\n  \"b\": 1\n}");
  // The text is the same before and after the next Erase, so only the file's identity can show
  // that a write took place.
  const auto identity = testsupport::FileIdentity(file);
  ASSERT_FALSE(s.Erase("absent"));
  EXPECT_NE(testsupport::FileIdentity(file), identity) << "written also when nothing changed";
}

TEST_F(PluginConfigTest, TopLevelNullIsAnEmptyStore) {
  auto& s = store("null");
  EXPECT_FALSE(s.Exists("k"));
  // A loaded null must leave a map that can take keys; the save then replaces the null in the file
  // with an object.
  ASSERT_FALSE(s.Set("k", "v"));
  EXPECT_EQ(kltest::ReadFile(file), "{\n  \"k\": \"v\"\n}");
}

// The run cannot go on with settings it could not read, and must not write
// over them either.
TEST_F(PluginConfigTest, UnreadableFileRaisesTheRunsFailure) {
  struct Case {
    const char* name;
    std::string content;
    const char* text;
  } cases[] = {
      {"invalid JSON", "{\"a\": ", "parse error"},
      {"array", "[1]", "array"},
      {"number", "3", "number"},
      {"invalid UTF-8", "{\"a\": \"\xff\"}", "UTF-8"},
      {"too deep", std::string(10000, '[') + std::string(10000, ']'), "nesting"},
  };
  for (const auto& c : cases) {
    auto& s = store(c.content);
    // The second attempt must fail like the first. If a failed load left the store counted as
    // loaded, the next Set would go through and save over the file.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        s.Set("a", 1);
        ADD_FAILURE() << c.name << ": no failure raised";
      } catch (const RunFailure& f) {
        EXPECT_THAT(f.Text(), HasSubstr(c.text)) << c.name;
      }
    }
    EXPECT_THROW(s.GetString("a"), RunFailure) << c.name;
    EXPECT_EQ(kltest::ReadFile(file), c.content) << c.name;
  }

  // The last case's file has to go first, since a directory cannot be made where a file stands.
  std::filesystem::remove(testsupport::U8Path(file));
  std::filesystem::create_directories(testsupport::U8Path(file));
  EXPECT_THROW(store(std::nullopt).Exists("a"), RunFailure) << "a directory in its place";
}

TEST_F(PluginConfigTest, FailedSaveIsReportedAndTheValueKept) {
  // Load succeeds without touching its argument, so the store starts empty, and Save is the one
  // step that fails.
  class fullDisk : public configuration::Persistor {
   public:
    MaybeError Load(configuration::Persistable&) override { return std::nullopt; }
    MaybeError Save(const configuration::Persistable&) override {
      return Error("write config.json: No space left on device");
    }
    bool Exists() const override { return true; }
  };
  // Built directly because store() would tie it to a DiskPersistor.
  pluginConfigImpl s(std::make_shared<fullDisk>());
  auto err = s.Set("k", "v");
  ASSERT_TRUE(err);
  // The store puts its own prefix before the persistor's text and keeps that text whole.
  EXPECT_EQ(err->Message(),
            "unable to save plugin config: write config.json: No space left on device");
  // A failed save does not roll the change back: the value stays readable from this store though
  // it never reached the disk.
  EXPECT_EQ(s.GetString("k").value, "v");
}

}  // namespace
}  // namespace nbsdk::plugin
