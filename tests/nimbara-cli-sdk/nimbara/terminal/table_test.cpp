#include "nimbara-cli-sdk/nimbara/terminal/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"

namespace nbsdk::terminal {
namespace {

class TableTest : public testing::Test {
 protected:
  void SetUp() override { ForceColorsForTesting(false); }
  void TearDown() override { ForceColorsForTesting(std::nullopt); }
  std::ostringstream out;
};

TEST_F(TableTest, ColumnsAreAsWideAsTheirWidestCellExceptTheLast) {
  PrintableTable table(out, {"A", "BBB"});
  table.Add({"x", "y"});
  table.Add({"long", "z"});
  table.Print();
  EXPECT_EQ(out.str(),
            "A      BBB   \n"
            "x      y   \n"
            "long   z   \n");
}

// A row is stored against the line above it: a cell the same as the one
// above, and a cell under a line that had fewer cells, come out whole.
TEST_F(TableTest, RowsRepeatingTheLineAboveOrReachingPastItComeOutWhole) {
  PrintableTable table(out, {"A", "B", "C"}, CellText::Literal);
  table.Add({"kube-1", "10.0.0.1", "Ready"});
  table.Add({"kube-1", "10.0.0.1", "Ready"});
  table.Add({"kube-2"});
  table.Add({"kube-2", "10.0.0.1", "Ready"});
  table.Add({"kube-3", "10.0.0.12", "Ready", "extra"});
  table.Add({"kube-3", "10.0.0.12", "Ready", "extra"});
  table.Print();
  EXPECT_EQ(out.str(),
            "A        B           C   \n"
            "kube-1   10.0.0.1    Ready   \n"
            "kube-1   10.0.0.1    Ready   \n"
            "kube-2   \n"
            "kube-2   10.0.0.1    Ready   \n"
            "kube-3   10.0.0.12   Ready   extra   \n"
            "kube-3   10.0.0.12   Ready   extra   \n");
}

TEST_F(TableTest, MultiLineCellsSpreadOverSeveralLines) {
  PrintableTable table(out, {"K", "V"});
  table.Add({"a\nb", "c"});
  table.Add({"d", "e\n"});
  table.Add({});  // adds nothing
  table.Print();
  EXPECT_EQ(out.str(),
            "K   V   \n"
            "a   c   \n"
            "b      \n"
            "d   e   \n"
            "       \n");
}

TEST_F(TableTest, WithoutRowsOnlyTheHeaderIsPrinted) {
  PrintableTable table(out, {"Name", "State"});
  table.Print();
  EXPECT_EQ(out.str(), "Name   State   \n");
}

TEST_F(TableTest, LaterPrintsShowOnlyNewRowsAndWidthsOnlyGrow) {
  PrintableTable table(out, {"ID", "X"});
  table.Add({"longer-id", "1"});
  table.Print();
  out.str("");
  table.Add({"a", "2"});
  table.Print();
  EXPECT_EQ(out.str(), "a           2   \n");
  out.str("");
  table.Add({"much-longer-id", "3"});
  table.Add({"b", "4"});
  table.Print();
  EXPECT_EQ(out.str(),
            "much-longer-id   3   \n"
            "b                4   \n");
}

TEST_F(TableTest, VisibleWidthCountsThreeByteCharactersAsTwoColumns) {
  struct Case {
    std::string text;
    size_t width;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd", 6},  // three CJK characters
      {"\xc3\xa9", 1},                              // an accented Latin letter
      {"\xf0\x9f\x98\x80", 1},                      // an emoji, four bytes
      {"\xe2\x82\xac", 2},                          // any three-byte character
      {"\x1b[1;36m\xe6\x9d\xb1\x1b[0m", 2},
      // Bytes that are not well-formed UTF-8 count one each.
      {"\xff\xfe", 2},
      {"\xe6\x9d", 2},          // cut short
      {"\xe0\x80\x80", 3},      // overlong
      {"\xed\xa0\x80", 3},      // surrogate
      {"\xf4\x90\x80\x80", 4},  // past U+10FFFF
      {std::string("a\0b", 3), 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VisibleWidth(c.text), c.width) << testing::PrintToString(c.text);
  }

  PrintableTable table(out, {"Name", "Zone"});
  table.Add({"\xe6\x9d\xb1\xe4\xba\xac", "dal10"});
  table.Add({"abc", "dal12"});
  table.Print();
  EXPECT_EQ(out.str(),
            "Name   Zone   \n"
            "\xe6\x9d\xb1\xe4\xba\xac   dal10   \n"
            "abc    dal12   \n");
}

TEST_F(TableTest, ColouredCellsLineUpLikePlainOnes) {
  PrintableTable plain(out, {"A", "B"});
  plain.Add({"name", "x"});
  plain.Print();
  std::string withoutColour = out.str();

  ForceColorsForTesting(true);
  std::ostringstream coloured;
  PrintableTable table(coloured, {"A", "B"});
  table.Add({"name", EntityNameColor("x")});
  table.Add({"a\nb", "y"});
  table.Print();
  EXPECT_EQ(coloured.str(),
            "\x1b[1;38mA\x1b[0m      \x1b[1;38mB\x1b[0m   \n"
            "\x1b[1;36mname\x1b[0m   \x1b[1;36mx\x1b[0m   \n"
            "\x1b[1;36ma\x1b[0m      y   \n"
            "\x1b[1;36mb\x1b[0m         \n");
  std::istringstream lines(coloured.str());
  std::string header, first;
  std::getline(lines, header);
  std::getline(lines, first);
  EXPECT_EQ(Decolorize(header + "\n" + first + "\n"), withoutColour);

  std::ostringstream continuation;
  PrintableTable multi(continuation, {"A", "B"});
  multi.Add({"a", "1\n2"});
  multi.Print();
  // The first cell of a continuation line is an empty, coloured text.
  EXPECT_EQ(continuation.str(),
            "\x1b[1;38mA\x1b[0m   \x1b[1;38mB\x1b[0m   \n"
            "\x1b[1;36ma\x1b[0m   1   \n"
            "\x1b[1;36m\x1b[0m    2   \n");
}

TEST_F(TableTest, LiteralCellsShowTheirControlsAndAreMeasuredAsShown) {
  ForceColorsForTesting(true);
  PrintableTable table(out, {"Name", "State"}, CellText::Literal);
  table.Add({"\x1b]0;x\x07", "a\nb"});
  table.Add({"ok",
             "\x9b"
             "2J"});
  table.Print();
  // The table's own colours stay, the cells' escape bytes do not, and the
  // first column is as wide as its escaped text (12).
  EXPECT_EQ(out.str(),
            "\x1b[1;38mName\x1b[0m           \x1b[1;38mState\x1b[0m   \n"
            "\x1b[1;36m\\x1b]0;x\\x07\x1b[0m   a   \n"
            "\x1b[1;36m\x1b[0m               b   \n"
            "\x1b[1;36mok\x1b[0m             \\x9b2J   \n");
}

// A line feed in a literal cell spreads the row, as in a formatted one; the
// controls around it, on any of its lines, are still escaped, and each
// continuation line's first cell is coloured like any row's.
TEST_F(TableTest, LiteralCellsSpreadAtLineFeedsAndEscapeEveryOtherControl) {
  ForceColorsForTesting(true);
  PrintableTable table(out, {"Name", "Note"}, CellText::Literal);
  table.Add({"alpha\nbeta", "one"});
  table.Add({"x", "a\r\nb\x1b[2J\n"});
  table.Add({"\x9b\n\xc2\x9b", "t\tab"});
  table.Print();
  const auto first = [](std::string_view cell) { return TableContentHeaderColor(cell); };
  const std::string lines[] = {
      HeaderColor("Name") + "     " + HeaderColor("Note") + "   ",
      first("alpha") + "    one   ",
      first("beta") + "        ",
      first("x") + "        a\\x0d   ",
      first("") + "         b\\x1b[2J   ",
      first("") + "            ",
      first("\\x9b") + "     t\\x09ab   ",
      first("\\u009b") + "      ",
  };
  std::string expected;
  for (const std::string& line : lines) expected += line + "\n";
  EXPECT_EQ(out.str(), expected);
}

TEST_F(TableTest, CellsBeyondTheHeadersArePrintedAfterTheLastColumn) {
  PrintableTable table(out, {"A", "B"});
  table.Add({"1", "2", "extra", "more"});
  table.Add({"wide", "3"});
  table.Print();
  EXPECT_EQ(out.str(),
            "A      B   \n"
            "1      2   extra   more   \n"
            "wide   3   \n");

  std::ostringstream none;
  PrintableTable headless(none, {});
  headless.Add({"a", "b"});
  headless.Print();
  EXPECT_EQ(none.str(), "\na   b   \n");
}

// Rows are kept packed in blocks; long cells and more rows than one block
// holds come out as they went in.
TEST_F(TableTest, ManyRowsAndLongCellsComeOutAsTheyWentIn) {
  PrintableTable table(out, {"ID", "Note"}, CellText::Literal);
  std::string expected;
  const std::string wide(300, 'w');
  table.Add({wide, "first"});
  expected += wide + "   first   \n";
  for (int i = 0; i < 5000; ++i) {
    const std::string id = "row-" + std::to_string(i);
    // One line longer than the pieces the table is written in.
    const std::string note(i == 2500 ? 200000 : i % 200, static_cast<char>('a' + i % 26));
    table.Add({id, note});
    expected += id + std::string(wide.size() - id.size(), ' ') + "   " + note + "   \n";
  }
  table.Print();
  EXPECT_EQ(out.str(), "ID" + std::string(wide.size() - 2, ' ') + "   Note   \n" + expected);
}

// A kept cell is told apart from the cell above it by the start they share:
// cells alike and unlike, wide characters and colour sequences cut at any
// byte, rows shorter and longer than the one above, and a Print between
// rows all come out as they went in.
TEST_F(TableTest, CellsStartingLikeTheCellAboveComeOutWhole) {
  const std::vector<std::string> headers = {"one", "two", "three"};
  const std::vector<std::string> pieces = {"kube-",    "10.176.", "\xc3\xa9", "\xe6\x97\xa5",
                                           "\x1b[31m", "\x1b[0m", "x",        "9"};
  std::mt19937 random(7);
  std::vector<std::vector<std::string>> batches[2];
  std::vector<std::string> above;
  for (auto& rows : batches) {
    for (int row = 0; row < 300; ++row) {
      std::vector<std::string> cells(1 + random() % 4);
      for (size_t c = 0; c < cells.size(); ++c) {
        // The cell above, cut short (not the first row after a Print) and
        // carried on.
        std::string cell = c < above.size() ? above[c] : "";
        if (row > 0) cell.resize(random() % (cell.size() + 1));
        for (auto n = 1 + random() % 2; n > 0; --n) cell += pieces[random() % pieces.size()];
        cells[c] = cell;
      }
      rows.push_back(cells);
      above = cells;
    }
  }
  for (const bool colours : {false, true}) {
    SCOPED_TRACE(colours ? "with colours" : "without colours");
    ForceColorsForTesting(colours);
    out.str("");
    std::vector<size_t> widths;
    for (const auto& h : headers) widths.push_back(VisibleWidth(h));
    // The header's cells and every row's first are coloured when colours are on.
    const auto lines = [&](const std::vector<std::vector<std::string>>& rows, bool header) {
      std::string text;
      for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
          text += header ? HeaderColor(row[c]) : c == 0 ? TableContentHeaderColor(row[c]) : row[c];
          if (c + 1 < headers.size()) text += std::string(widths[c] - VisibleWidth(row[c]), ' ');
          text += "   ";
        }
        text += "\n";
      }
      return text;
    };

    PrintableTable table(out, headers);
    for (int b = 0; b < 2; ++b) {
      for (const auto& row : batches[b]) {
        for (size_t c = 0; c < row.size() && c < widths.size(); ++c)
          widths[c] = std::max(widths[c], VisibleWidth(row[c]));
        table.Add(std::vector<std::string_view>(row.begin(), row.end()));
      }
      out.str("");
      table.Print();
      std::string expected = lines(batches[b], false);
      if (b == 0) expected = lines({headers}, true) + expected;
      ASSERT_EQ(out.str(), expected) << "print " << b;
    }
  }
}

// Whether a cell is plain ASCII is tested several bytes at a time: a byte
// that is not, anywhere in a cell of any length, is still found, and the cell
// escaped and measured as shown.
TEST_F(TableTest, AByteBeyondPlainASCIIIsFoundAnywhereInACell) {
  const std::vector<std::string> odd = {"\x01", "\x1b", "\x7f", "\x80", "\xe6\x97\xa5"};
  for (size_t o = 0; o < odd.size(); ++o) {
    std::vector<std::string> cells;
    for (size_t size = 1; size <= 40; ++size)
      for (size_t at = 0; at < size; ++at)
        cells.push_back(std::string(at, 'a') + odd[o] + std::string(size - at - 1, 'b'));
    std::ostringstream shown;
    PrintableTable table(shown, {"Cell", "End"}, CellText::Literal);
    size_t width = 4;
    for (const std::string& cell : cells) {
      table.Add({cell, "|"});
      width = std::max(width, VisibleWidth(EscapeControls(cell, TextShape::Line)));
    }
    table.Print();
    std::string expected = "Cell" + std::string(width - 4, ' ') + "   End   \n";
    for (const std::string& cell : cells) {
      const std::string escaped = EscapeControls(cell, TextShape::Line);
      expected += escaped + std::string(width - VisibleWidth(escaped), ' ') + "   |   \n";
    }
    ASSERT_EQ(shown.str(), expected) << "odd byte " << o;
  }
}

TEST_F(TableTest, SurvivesArbitraryBytes) {
  std::mt19937 random(42);
  PrintableTable table(out, {"one", "two", "three"});
  for (int row = 0; row < 200; ++row) {
    std::vector<std::string> cells;
    for (int c = 0; c < 4; ++c) {
      std::string cell(random() % 40, '\0');
      for (auto& ch : cell) ch = static_cast<char>(random() % 256);
      cells.push_back(cell);
    }
    table.Add(std::vector<std::string_view>(cells.begin(), cells.end()));
  }
  table.Print();
  EXPECT_FALSE(out.str().empty());
}

}  // namespace
}  // namespace nbsdk::terminal
