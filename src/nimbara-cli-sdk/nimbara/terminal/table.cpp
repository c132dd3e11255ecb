#include "nimbara-cli-sdk/nimbara/terminal/table.h"

#include <algorithm>

#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/nimbara/terminal/streams.h"

namespace nbsdk::terminal {
namespace {

constexpr std::string_view kColumnGap = "   ";

bool inRange(unsigned char c, unsigned char lo, unsigned char hi) {
  return c >= lo && c <= hi;
}

// Length of the well-formed UTF-8 character at s[i], or 0 when the byte there
// does not start one (overlong forms, surrogates and values past U+10FFFF are
// not well formed).
size_t utf8Length(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char b = at(0);
  size_t left = s.size() - i;
  if (b < 0x80) return 1;
  if (inRange(b, 0xC2, 0xDF)) return left >= 2 && inRange(at(1), 0x80, 0xBF) ? 2 : 0;
  if (inRange(b, 0xE0, 0xEF)) {
    if (left < 3) return 0;
    unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b == 0xED ? 0x9F : 0xBF;
    return inRange(at(1), lo, hi) && inRange(at(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (inRange(b, 0xF0, 0xF4)) {
    if (left < 4) return 0;
    unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
    return inRange(at(1), lo, hi) && inRange(at(2), 0x80, 0xBF) && inRange(at(3), 0x80, 0xBF) ? 4
                                                                                              : 0;
  }
  return 0;
}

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
  std::string plain = Decolorize(text);
  size_t width = 0;
  size_t i = 0;
  while (i < plain.size()) {
    size_t n = utf8Length(plain, i);
    width += n == 3 ? 2 : 1;
    i += n == 0 ? 1 : n;
  }
  return width;
}

PrintableTable::PrintableTable(std::ostream& writer_, std::vector<std::string> headers_)
    : writer(&writer_), headers(std::move(headers_)), maxSizes(headers.size(), 0) {}

void PrintableTable::Add(const std::vector<std::string>& cells) {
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

  if (!headerPrinted) {
    std::string line;
    for (size_t c = 0; c < headers.size(); ++c) line += layOut(c, HeaderColor(headers[c]));
    line.push_back('\n');
    WriteText(*writer, line);
    headerPrinted = true;
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += layOut(c, c == 0 ? TableContentHeaderColor(row[c]) : row[c]);
    }
    line.push_back('\n');
    WriteText(*writer, line);
  }
  rows.clear();
}

std::string PrintableTable::layOut(size_t column, const std::string& text) const {
  std::string cell = text;
  if (column + 1 < headers.size()) {
    size_t width = VisibleWidth(text);
    if (width < maxSizes[column]) cell.append(maxSizes[column] - width, ' ');
  }
  cell += kColumnGap;
  return cell;
}

}  // namespace nbsdk::terminal
