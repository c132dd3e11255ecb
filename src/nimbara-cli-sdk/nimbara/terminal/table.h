#pragma once

// Aligned text tables for list output: a header line, then one line per row,
// columns measured on their visible text and separated by three blanks.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace nbsdk::terminal {

class Table {
 public:
  virtual ~Table() = default;
  // Adds one row; a cell holding line feeds spreads the row over several lines.
  virtual void Add(const std::vector<std::string>& cells) = 0;
  // Writes the header (once per table) and the rows added since the last Print.
  virtual void Print() = 0;
};

// What a cell's text may hold.
enum class CellText {
  // Line feeds that spread a row over several lines, and colour sequences.
  Formatted,
  // Data shown as it is, on one line: control characters, line feeds and
  // escape bytes included, are written as visible escapes (EscapeControls).
  Literal,
};

class PrintableTable final : public Table {
 public:
  PrintableTable(std::ostream& writer, std::vector<std::string> headers,
                 CellText cellText = CellText::Formatted);

  void Add(const std::vector<std::string>& cells) override;
  void Print() override;

 private:
  // Appends the cell, padded to its column unless it is in the last one,
  // and the gap after it.
  void layOut(std::string& out, size_t column, std::string_view text) const;

  std::ostream* writer;
  std::vector<std::string> headers;
  CellText cellText;
  bool headerPrinted = false;
  std::vector<size_t> maxSizes;
  std::vector<std::vector<std::string>> rows;
};

// Columns the text takes on the console: colour sequences take none, a
// character encoded in three UTF-8 bytes (East Asian scripts) takes two, every
// other character and every byte that is not valid UTF-8 takes one.
size_t VisibleWidth(std::string_view text);

}  // namespace nbsdk::terminal
