#include <gtest/gtest.h>

#include <string>

#include "nimbara-cli-sdk/common/cli/help_template.h"
#include "nimbara-cli-sdk/common/cli/tabwriter.h"

namespace nbsdk::cli {
namespace {

TEST(AlignTabs, FillsTabEndedCellsToTheirColumnWidth) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      // The last cell of a line is never filled.
      {"a\tb\nlong\tc\n", "a     b\nlong  c\n"},
      // A line without a tab ends every column.
      {"a\tb\nplain\nlong\tc\n", "a  b\nplain\nlong  c\n"},
      // Leading tabs make empty cells, filled to the padding.
      {"\t\tx\n\t\t\n", "    x\n    \n"},
      // A column spans only the lines that have a cell in that position.
      {"a\tb\tc\nxx\ty\n", "a   b  c\nxx  y\n"},
      // Characters, not bytes, are counted.
      {"\xc3\xa9\tz\nab\tz\n", "\xc3\xa9   z\nab  z\n"},
      {"no tabs, no newline", "no tabs, no newline"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AlignTabs(c.in), c.want) << c.in;
}

TEST(ExecuteTemplate, FillsFieldsWithAndRange) {
  auto data = TemplateValue::MakeObject({
      {"Name", "n"},
      {"Empty", ""},
      {"Items", TemplateValue::MakeList({"x", "y"})},
  });
  auto out = ExecuteTemplate(
      "{{.Name}}|{{with .Empty}}E{{end}}|{{with .Name}}<{{.}}>{{end}}|{{range .Items}}[{{.}}]{{end}}",
      data);
  ASSERT_TRUE(out.Ok()) << out.Err().Message();
  EXPECT_EQ(*out, "n||<n>|[x][y]");
}

TEST(ExecuteTemplate, RefusesMalformedTemplates) {
  auto data = TemplateValue::MakeObject({{"Name", "n"}});
  for (const char* bad : {"{{.Name", "{{with .Name}}x", "{{end}}", "{{.Missing}}", "{{call}}"})
    EXPECT_FALSE(ExecuteTemplate(bad, data).Ok()) << bad;
}

TEST(Flag, RendersDashesAndValueWord) {
  EXPECT_EQ((Flag{Flag::Kind::Bool, "f", "Force"}).String(), "-f\tForce");
  EXPECT_EQ((Flag{Flag::Kind::String, "name", "Cluster name"}).String(),
            "--name value\tCluster name");
}

}  // namespace
}  // namespace nbsdk::cli
