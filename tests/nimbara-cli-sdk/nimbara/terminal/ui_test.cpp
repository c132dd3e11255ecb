#include "nimbara-cli-sdk/nimbara/terminal/ui.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/nimbara/trace/trace.h"

namespace nbsdk::terminal {
namespace {

class Records : public trace::Writer {
 public:
  void Write(std::string_view bytes) override { all.emplace_back(bytes); }
  std::vector<std::string> all;
};

class UITest : public testing::Test {
 protected:
  void SetUp() override { ForceColorsForTesting(false); }
  void TearDown() override {
    ForceColorsForTesting(std::nullopt);
    trace::SetLogger(nullptr);
  }
  std::unique_ptr<UI> over(std::string input) {
    return NewUI(std::make_shared<StringInput>(std::move(input)), out);
  }
  std::ostringstream out;
};

TEST_F(UITest, SayTreatsItsTextAsAFormat) {
  auto ui = over("");
  ui->Say("");
  ui->Say("100%%");
  ui->Say("Cluster %s has %d workers", "c1", 3);
  ui->Say("%s", "50% kept verbatim");
  EXPECT_EQ(out.str(), "\n100%\nCluster c1 has 3 workers\n50% kept verbatim\n");
}

TEST_F(UITest, OkWarnAndFailedAreColoured) {
  ForceColorsForTesting(true);
  auto records = std::make_shared<Records>();
  trace::SetLogger(std::make_shared<trace::loggerImpl>(records));
  auto ui = over("");
  ui->Ok();
  ui->Warn("careful with %s", "x");
  ui->Failed("Cluster %s not found", "c1");
  EXPECT_EQ(out.str(),
            "\x1b[1;32mOK\x1b[0m\n"
            "\x1b[1;35mcareful with x\x1b[0m\n"
            "\x1b[1;31mFAILED\x1b[0m\nCluster c1 not found\n\n");
  EXPECT_EQ(records->all, (std::vector<std::string>{"FAILED\n", "Cluster c1 not found\n"}));
}

TEST_F(UITest, AskReturnsTheTrimmedAnswerOrNothing) {
  auto ui = over("  bob \n");
  EXPECT_EQ(ui->Ask("Name for %s", "c1"), "bob");
  EXPECT_EQ(out.str(), "Name for c1> bob\n");
  // At the end of the input the answer is empty.
  EXPECT_EQ(ui->Ask("Again"), "");

  out.str("");
  auto hidden = over("s3cret\n");
  EXPECT_EQ(hidden->AskForPassword("Password"), "s3cret");
  EXPECT_EQ(out.str(), "Password> \n");
}

TEST_F(UITest, ConfirmationsFallBackToTheirDefault) {
  struct Case {
    std::string input;
    bool defaultValue;
    bool want;
  };
  const Case cases[] = {
      {"y\n", false, true}, {"YES\n", false, true},    {"no\n", false, false},
      {"\n", false, false}, {"maybe\n", false, false}, {"", false, false},
      {"\n", true, true},   {"n\n", true, false},      {"x\n", true, true},
      {"", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input) + (c.defaultValue ? " default yes" : ""));
    out.str("");
    auto ui = over(c.input);
    bool got = c.defaultValue ? ui->ConfirmWithDefault(true, "Remove %s? (Y/N)", "c1")
                              : ui->Confirm("Remove %s? (Y/N)", "c1");
    EXPECT_EQ(got, c.want);
    // The default is never shown and an invalid answer is not asked again.
    EXPECT_EQ(out.str().find("Remove c1? (Y/N)> "), 0u);
    EXPECT_EQ(out.str().find("Remove", 1), std::string::npos);
  }
}

TEST_F(UITest, SelectOneGivesTheIndexOfTheChosenText) {
  struct Case {
    std::vector<std::string> choices;
    std::string input;
    int want;
  };
  const Case cases[] = {
      {{"a", "b"}, "2\n", 1}, {{"a", "b"}, "\n", -1},
      {{"", "b"}, "\n", 0},   {{"a", "b"}, "3\n1\n", 0},  // asks again after an invalid number
      {{"a", "b"}, "", -1},   {{"x", "x"}, "2\n", 0},     // the first equal text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    auto ui = over(c.input);
    EXPECT_EQ(ui->SelectOne(c.choices, "Pick %d", 1), c.want);
  }
  out.str("");
  over("3\n2\n")->SelectOne({"a", "b"}, "Pick");
  const std::string question = "Pick\n1. a\n2. b\nEnter a number> ";
  EXPECT_EQ(out.str(),
            question + "3\nInvalid selection: input is out of range\n" + question + "2\n");
}

TEST_F(UITest, PromptsAreAskedOnlyWhenResolved) {
  auto ui = over("7\n2\n");
  auto prompt = ui->Prompt("Count");
  auto choices = ui->ChoicesPrompt("Zone", {"dal10", "dal12"}, PromptOptions{.Required = true});
  EXPECT_EQ(out.str(), "");
  int count = 1;
  EXPECT_FALSE(prompt.Resolve(&count));
  std::string zone;
  EXPECT_FALSE(choices.Resolve(&zone));
  EXPECT_EQ(count, 7);
  EXPECT_EQ(zone, "dal12");
  EXPECT_EQ(out.str(), "Count (1)> 7\nZone\n1. dal10\n2. dal12\nEnter a number> 2\n");
}

TEST_F(UITest, TablesAndRawTextGoToTheSameOutput) {
  auto ui = over("");
  ui->Writer() << "raw ";
  auto table = ui->Table({"ID", "State"});
  table->Add({"w1", "normal"});
  table->Print();
  EXPECT_EQ(&ui->Writer(), &out);
  EXPECT_EQ(out.str(), "raw ID   State   \nw1   normal   \n");
}

TEST_F(UITest, TableCellsShowControlsAsEscapesAndSpreadAtLineFeeds) {
  auto ui = over("");
  auto table = ui->Table({"ID", "State"});
  table->Add({"w\r1", "up\ndown\x1b[K"});
  table->Print();
  EXPECT_EQ(out.str(),
            "ID       State   \n"
            "w\\x0d1   up   \n"
            "         down\\x1b[K   \n");
}

}  // namespace
}  // namespace nbsdk::terminal
