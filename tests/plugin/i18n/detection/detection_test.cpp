/*
 * Pins how the interface language is chosen and loaded. ChooseLocale weighs the host's setting
 * against what a Detector reports, Init loads the chosen bundle with fallbacks, and
 * InstallTranslations puts the result behind T. Fake detectors and loaders keep the choice tests
 * independent of the machine. The tests that read the real environment change it for the whole
 * process, so they share a fixture that restores it.
 */
#include "plugin/i18n/detection/detection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/os.h"

namespace kelvane::i18n::detection {
namespace {

// Gives back fixed answers, so a row can pair a locale and a language that no real system would
// report together.
class FakeDetector final : public Detector {
 public:
  FakeDetector(std::string locale, std::string language)
      : locale_(std::move(locale)), language_(std::move(language)) {}
  std::string DetectLanguage() const override { return language_; }
  std::string DetectLocale() const override { return locale_; }

 private:
  std::string locale_, language_;
};

// The host's name must match a bundle exactly, case and underscore included, so "fr-FR" from the
// host is passed over even though fr_FR exists. The system locale is matched more loosely. A
// region without its own match, such as zh-MO, takes the first bundle of its language, zh_Hans.
// The language is compared whole: "deu" does not find "de".
TEST(LocaleChoiceTest, HostSettingThenSystemLocaleThenLanguageThenEnglish) {
  const struct {
    const char* host;
    const char* system_locale;
    const char* system_language;
    const char* want;
  } cases[] = {
      // The host's setting wins when it names a bundle exactly.
      {"fr_FR", "de-DE", "de", "fr_FR"},
      {"zh_Hant", "", "", "zh_Hant"},
      // Otherwise it is passed over for the operating system's choice.
      {"en_us", "de-DE", "de", "de_DE"},
      {"nl_NL", "ja-JP", "ja", "ja_JA"},
      {"fr-FR", "", "", "en_US"},
      // The system locale, matched whole and ignoring case.
      {"", "ko-KR", "ko", "ko_KR"},
      {"", "EN-US", "EN", "en_US"},
      {"", "zh-Hans", "zh", "zh_Hans"},
      {"", "zh-TW", "zh", "zh_Hant"},
      {"", "zh-HK", "zh", "zh_Hant"},
      {"", "zh-CN", "zh", "zh_Hans"},
      {"", "zh-SG", "zh", "zh_Hans"},
      // Then the language alone, first bundle of that language.
      {"", "en-GB", "en", "en_US"},
      {"", "ja-JP", "ja", "ja_JA"},
      {"", "pt-PT", "pt", "pt_BR"},
      {"", "de-AT", "DE", "de_DE"},
      {"", "zh-MO", "zh", "zh_Hans"},
      {"", "", "it", "it_IT"},
      // Nothing that fits.
      {"", "nl-NL", "nl", "en_US"},
      {"", "deu-DEU", "deu", "en_US"},
      {"", "", "", "en_US"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseLocale(c.host, FakeDetector(c.system_locale, c.system_language)), c.want)
        << "host " << c.host << ", system " << c.system_locale << " / " << c.system_language;
  }
}

TEST(LocaleChoiceTest, NormalisingTurnsOnlyTheFirstHyphen) {
  EXPECT_EQ(normailizeLocale("EN-US"), "en_us");
  // The second hyphen stays, and the lookup below shows that the resulting name finds no bundle.
  EXPECT_EQ(normailizeLocale("zh-Hant-TW"), "zh_hant-tw");
  EXPECT_EQ(normailizeLocale(""), "");
  EXPECT_EQ(supportedLocale("zh_hant-tw"), "");
  EXPECT_EQ(defaultLocaleForLang(""), "");
}

TEST(LocaleInitTest, ServesTheChosenBundle) {
  const FakeDetector japanese_system("ja-JP", "ja");
  // The host's setting wins over the Japanese system; with an empty setting the system decides.
  EXPECT_EQ(Init("fr_FR", japanese_system)("Create a cluster", {}), "Créer un cluster");
  EXPECT_EQ(Init("", japanese_system)("Create a cluster", {}), "クラスターを作成します");
  EXPECT_EQ(Init("", FakeDetector("", ""))("Create a cluster", {}), "Create a cluster");
}

TEST(LocaleInitTest, BundleThatDoesNotLoadFallsBackToEnglishThenToTheIds) {
  std::vector<std::string> asked;
  bool english_loads = true;
  // Notes each locale asked for, in order, and can load English alone, and that only while
  // english_loads is set.
  const BundleLoader load = [&](std::string_view locale) -> nbsdk::Result<TranslateFunc> {
    asked.emplace_back(locale);
    if (locale == "en_US" && english_loads) {
      return TranslateFunc(
          [](std::string_view id, const TranslateArgs&) { return std::string(id) + " (en)"; });
    }
    return nbsdk::Error("broken bundle");
  };

  auto translate = Init("de_DE", FakeDetector("", ""), load);
  EXPECT_EQ(translate("Create a cluster", {}), "Create a cluster (en)");
  EXPECT_EQ(asked, (std::vector<std::string>{"de_DE", "en_US"}));

  asked.clear();
  english_loads = false;
  translate = Init("de_DE", FakeDetector("", ""), load);
  // Even when no bundle loads, Init must give back something callable.
  ASSERT_TRUE(translate);
  // With no bundle, the id itself serves as the template, and its arguments are still filled in.
  EXPECT_EQ(
      translate("Run {{.Command}} for more information about a command.", {{"Command", "nb help"}}),
      "Run nb help for more information about a command.");
  EXPECT_EQ(asked, (std::vector<std::string>{"de_DE", "en_US"}));
}

// Sets the locale variables for one test and puts the old values back.
class LocaleEnvironmentTest : public ::testing::Test {
 protected:
  // The order ties each name to its saved value, because TearDown pairs the two by index.
  static constexpr const char* kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

  void SetUp() override {
    for (const char* name : kVariables) saved_.push_back(testsupport::GetEnv(name));
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kVariables); ++i) set(kVariables[i], saved_[i]);
    // InstallTranslations leaves its function in place for T, so it is cleared here to keep it
    // from reaching later tests.
    SetTranslateFunc({});
  }
  static void set(const char* name, const std::optional<std::string>& value) {
    testsupport::SetEnv(name, value);
  }
  static constexpr const char* kWindowsLocale =
      "Windows takes the locale from the user's settings, not from LC_ALL, LC_MESSAGES or LANG";

 private:
  // An empty optional records a variable that was not set, which is distinct from one set to an
  // empty text.
  std::vector<std::optional<std::string>> saved_;
};

// LC_ALL comes before LC_MESSAGES, and that before LANG. The first one with a value decides even
// when it is "C", which yields no locale although LANG names German. The parts after "." and "@"
// are dropped, so "de_DE.UTF-8@euro" gives "de-DE".
TEST_F(LocaleEnvironmentTest, SystemLocaleComesFromTheMessagesVariables) {
  if (testsupport::OnWindows()) GTEST_SKIP() << kWindowsLocale;
  const std::optional<std::string> unset;
  const struct {
    std::optional<std::string> lc_all, lc_messages, lang;
    const char* locale;
    const char* language;
  } cases[] = {
      {unset, unset, "de_DE.UTF-8", "de-DE", "de"},
      {"fr_FR.UTF-8", "it_IT.UTF-8", "de_DE.UTF-8", "fr-FR", "fr"},
      {unset, "ja_JP.eucJP", "de_DE", "ja-JP", "ja"},
      {"", "", "pt_BR", "pt-BR", "pt"},  // empty counts as not set
      {"C", unset, "de_DE.UTF-8", "", ""},
      {unset, unset, "POSIX", "", ""},
      {unset, unset, "C.UTF-8", "", ""},
      {unset, unset, "de_DE.UTF-8@euro", "de-DE", "de"},
      {unset, unset, "sr_RS@latin", "sr-RS", "sr"},
      {unset, unset, "en", "en", "en"},
      {unset, unset, unset, "", ""},
  };
  // Made once, before the variables change, so the rows pass only if it reads the environment at
  // each call.
  const SystemLocaleDetector detector;
  for (const auto& c : cases) {
    set("LC_ALL", c.lc_all);
    set("LC_MESSAGES", c.lc_messages);
    set("LANG", c.lang);
    EXPECT_EQ(detector.DetectLocale(), c.locale)
        << c.lc_all.value_or("-") << " " << c.lc_messages.value_or("-") << " "
        << c.lang.value_or("-");
    EXPECT_EQ(detector.DetectLanguage(), c.language) << c.lang.value_or("-");
  }
}

TEST_F(LocaleEnvironmentTest, InstallTranslationsServesTheNamedLocaleThroughT) {
  InstallTranslations("it_IT");
  EXPECT_EQ(T("Create a cluster"), "Crea un cluster");
  // A second install replaces the first.
  InstallTranslations("de_DE");
  EXPECT_EQ(T("Create a cluster"), "Cluster erstellen");
}

TEST_F(LocaleEnvironmentTest, InstallTranslationsFallsBackToTheSystemLocale) {
  if (testsupport::OnWindows()) GTEST_SKIP() << kWindowsLocale;
  set("LC_ALL", std::nullopt);
  set("LC_MESSAGES", std::nullopt);
  set("LANG", "zh_TW.UTF-8");
  // With no name given, LANG decides: zh_TW is read as zh-TW, which leads to the zh_Hant bundle.
  InstallTranslations("");
  EXPECT_EQ(T("Create a cluster"), "建立叢集");

  InstallTranslations("it_IT");
  EXPECT_EQ(T("Create a cluster"), "Crea un cluster");

  // The wrong case makes this no bundle name, so the system locale is used; the Chinese text shows
  // it was not taken as English.
  InstallTranslations("EN_US");
  EXPECT_EQ(T("Create a cluster"), "建立叢集");
}

}  // namespace
}  // namespace kelvane::i18n::detection
