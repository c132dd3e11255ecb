#pragma once

// Aligned text tables for list output: a header line, then one line per row,
// columns measured on their visible text and separated by three blanks.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nbsdk::terminal {

class Table {
 public:
  virtual ~Table() = default;
  // Adds one row; a cell holding line feeds spreads the row over several lines.
  // The table keeps its own copy of the cells.
  virtual void Add(std::span<const std::string_view> cells) = 0;
  void Add(std::initializer_list<std::string_view> cells) {
    Add(std::span<const std::string_view>(cells.begin(), cells.size()));
  }
  // Writes the header (once per table) and the rows added since the last Print.
  virtual void Print() = 0;
};

// What a cell's text may hold.
enum class CellText {
  // Line feeds that spread a row over several lines, and colour sequences.
  Formatted,
  // Data shown as it is: a line feed spreads the row as in Formatted, and
  // every other control character, escape bytes and tabs included, is
  // written as a visible escape (EscapeControls).
  Literal,
};

class PrintableTable final : public Table {
 public:
  PrintableTable(std::ostream& writer, std::vector<std::string> headers,
                 CellText cellText = CellText::Formatted);

  using Table::Add;
  void Add(std::span<const std::string_view> cells) override;
  void Print() override;

 private:
  // Adds a row whose cells hold line feeds as several lines, each cell's
  // line i on the row's line i; literal cells are escaped line by line.
  void spread(std::span<const std::string_view> cells);
  // Stores one line of cells and widens the columns to fit it.
  // `plain_known`: `plain` already holds each cell's plain-ASCII flag.
  void keep(std::span<const std::string_view> cells, bool plain_known = false);
  // Pads the cell of `width` columns that ends at `out` to its column,
  // unless it is in the last one, and adds the gap after it; returns the end.
  char* pad(char* out, size_t column, size_t width) const;
  // Copies the cells of the last line printed out of the output piece,
  // before the piece is written and reused.
  void savePrinted();

  std::ostream* writer;
  std::vector<std::string> headers;
  CellText cellText;
  bool headerPrinted = false;
  std::vector<size_t> maxSizes;
  // The rows not yet printed, packed one after another: each row's number of
  // cells; a bit per cell, set where the cell is the one above it (the same
  // column of the line kept before), as a listing's machine types and states
  // mostly are; then for each other cell the length of the start it shares
  // with the cell above it (none past that line's last cell), the length of
  // the rest (times two, plus one when the whole cell is plain ASCII, whose
  // width is its length) and the rest's bytes, numbers in base-128 varints.
  // A hundred thousand rows kept as strings of their own cost several times
  // their text in memory and an allocation per cell; packed in large blocks
  // they cost little more than their text, and less where a column's cells
  // start alike, as the names, addresses and states of a listing mostly do.
  // Every page of memory a listing touches costs time; on some machines more
  // than the text's copy into it.
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    size_t capacity = 0;
  };
  std::vector<Block> blocks;
  // The cells of one line in one buffer, without an allocation per cell.
  class LineCells {
   public:
    std::string_view Cell(size_t c) const {
      if (c >= ends.size()) return {};
      const size_t start = c == 0 ? 0 : ends[c - 1];
      return {bytes.get() + start, ends[c] - start};
    }
    // Makes room for `more` bytes of cells at once.
    void Reserve(size_t more) {
      if (capacity - used < more) grow(more);
    }
    // Appends a cell, in room made by Reserve.
    void Append(std::string_view cell);

   private:
    void grow(size_t more);

    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t used = 0;
    std::vector<size_t> ends;
  };
  // The cells of the last line kept, which the next line's are told apart
  // from, one text per column: a cell the same as the one above it, as most
  // of a listing's are, is not copied again. Columns from `keptAboveCount`
  // on were not on that line.
  std::vector<std::string> keptAbove;
  size_t keptAboveCount = 0;
  // The longest line kept, in bytes, and the most cells on one line: the
  // room a line of the printed table may take.
  size_t longestLine = 0;
  size_t mostCells = 0;
  // The cells of the last line printed, which the next line's are rebuilt
  // from, and of the line being printed. They view the output piece as it
  // is laid out, or `printedSaved` once the piece is written.
  std::vector<std::string_view> printedAbove, printedNow;
  LineCells printedSaved;
  // The widths of the cells of the last line printed.
  std::vector<size_t> printedWidths;
  // Scratch space for the cells of the row being added.
  std::vector<std::string> escaped;
  std::vector<std::string_view> line;
  std::vector<char> plain;
};

// Columns the text takes on the console: colour sequences take none, a
// character encoded in three UTF-8 bytes (East Asian scripts) takes two, every
// other character and every byte that is not valid UTF-8 takes one.
size_t VisibleWidth(std::string_view text);

}  // namespace nbsdk::terminal
