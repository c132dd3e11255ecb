#include "nimbara-cli-sdk/nimbara/terminal/table.h"

#include <algorithm>

#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"
#include "nimbara-cli-sdk/nimbara/terminal/streams.h"

namespace nbsdk::terminal {
namespace {

constexpr std::string_view kColumnGap = "   ";

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

size_t VisibleWidth(std::string_view text) {
  // Most cells are plain ASCII: one column per byte, nothing to strip.
  if (std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != '\x1b';
      }))
    return text.size();
  std::string plain = Decolorize(text);
  size_t width = 0;
  size_t i = 0;
  while (i < plain.size()) {
    size_t n = UTF8Length(plain, i);
    width += n == 3 ? 2 : 1;
    i += n == 0 ? 1 : n;
  }
  return width;
}

PrintableTable::PrintableTable(std::ostream& writer_, std::vector<std::string> headers_,
                               CellText cellText_)
    : writer(&writer_),
      headers(std::move(headers_)),
      cellText(cellText_),
      maxSizes(headers.size(), 0) {}

void PrintableTable::Add(const std::vector<std::string>& cells) {
  if (cellText == CellText::Literal) {
    if (cells.empty()) return;
    // Escaped before anything is measured, so the columns fit what is shown.
    std::vector<std::string> row;
    row.reserve(cells.size());
    for (const auto& cell : cells) row.push_back(EscapeControls(cell, TextShape::Line));
    rows.push_back(std::move(row));
    return;
  }
  std::vector<std::vector<std::string>> split;
  split.reserve(cells.size());
  size_t lines = 0;
  for (const auto& cell : cells) {
    split.push_back(splitLines(cell));
    lines = std::max(lines, split.back().size());
  }
  for (size_t i = 0; i < lines; ++i) {
    std::vector<std::string> row;
    row.reserve(split.size());
    for (auto& cell : split) row.push_back(i < cell.size() ? std::move(cell[i]) : std::string());
    rows.push_back(std::move(row));
  }
}

void PrintableTable::Print() {
  auto measure = [&](const std::vector<std::string>& row) {
    // Cells past the last header have no column to widen; they are printed
    // after the last column without alignment.
    for (size_t c = 0; c < row.size() && c < maxSizes.size(); ++c) {
      maxSizes[c] = std::max(maxSizes[c], VisibleWidth(row[c]));
    }
  };
  for (const auto& row : rows) measure(row);
  measure(headers);

  // The table goes out in large pieces, not a write per row: on a terminal
  // it appears in one go.
  constexpr size_t kPiece = 64 * 1024;
  std::string piece;
  if (!headerPrinted) {
    for (size_t c = 0; c < headers.size(); ++c) layOut(piece, c, HeaderColor(headers[c]));
    piece.push_back('\n');
    headerPrinted = true;
  }
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (c == 0) {
        layOut(piece, c, TableContentHeaderColor(row[c]));
      } else {
        layOut(piece, c, row[c]);
      }
    }
    piece.push_back('\n');
    if (piece.size() >= kPiece) {
      WriteText(*writer, piece);
      piece.clear();
    }
  }
  if (!piece.empty()) WriteText(*writer, piece);
  rows.clear();
}

void PrintableTable::layOut(std::string& out, size_t column, std::string_view text) const {
  out += text;
  if (column + 1 < headers.size()) {
    size_t width = VisibleWidth(text);
    if (width < maxSizes[column]) out.append(maxSizes[column] - width, ' ');
  }
  out += kColumnGap;
}

}  // namespace nbsdk::terminal
