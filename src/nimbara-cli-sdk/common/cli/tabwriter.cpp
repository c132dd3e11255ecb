/*
 * Aligns text in three steps: it splits the input into lines and cells, works out widths column by
 * column, then writes the cells filled with blanks. The cells are views into the input, so that
 * text must stay alive throughout. Measuring and filling use the same character count, which keeps
 * the columns even.
 */
#include "nimbara-cli-sdk/common/cli/tabwriter.h"

#include <algorithm>
#include <vector>

namespace nbsdk::cli {
namespace {

size_t CharCount(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80             ? 1
                 : (c & 0xE0) == 0xC0 ? 2
                 : (c & 0xF0) == 0xE0 ? 3
                 : (c & 0xF8) == 0xF0 ? 4
                                      : 0;
    // The bounds test comes first, so a sequence cut off by the end of the text is not read past
    // it.
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    i += ok ? len : 1;
    ++n;
  }
  return n;
}

}  // namespace

std::string AlignTabs(std::string_view text, int min_width, int padding) {
  struct Line {
    std::vector<std::string_view> cells;  // the last one is not tab-ended
    bool newline;
  };
  std::vector<Line> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    bool nl = end != std::string_view::npos;
    if (!nl) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // After a final line feed, start equals the text's size; the empty rest is not recorded as a
    // line.
    if (!nl && line.empty()) break;
    Line l{{}, nl};
    size_t cs = 0;
    for (;;) {
      size_t t = line.find('\t', cs);
      if (t == std::string_view::npos) {
        l.cells.push_back(line.substr(cs));
        break;
      }
      l.cells.push_back(line.substr(cs, t - cs));
      cs = t + 1;
    }
    lines.push_back(std::move(l));
    start = end + 1;
  }

  // width[i][c]: the width the c-th tab-ended cell of line i is filled to.
  std::vector<std::vector<size_t>> width(lines.size());
  size_t max_terminated = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Every line has at least one cell, so the subtraction cannot wrap.
    width[i].resize(lines[i].cells.size() - 1);
    max_terminated = std::max(max_terminated, lines[i].cells.size() - 1);
  }
  for (size_t c = 0; c < max_terminated; ++c) {
    size_t i = 0;
    while (i < lines.size()) {
      if (lines[i].cells.size() - 1 <= c) {
        ++i;
        continue;
      }
      size_t j = i;
      size_t w = static_cast<size_t>(std::max(min_width, 0));
      // Lines i to j - 1 form one block. With padding 2, "-f" and "--name" give a width of 8, so
      // "-f" gets 6 blanks.
      for (; j < lines.size() && lines[j].cells.size() - 1 > c; ++j)
        w = std::max(w, CharCount(lines[j].cells[c]) + static_cast<size_t>(padding));
      for (size_t k = i; k < j; ++k) width[k][c] = w;
      i = j;
    }
  }

  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& cells = lines[i].cells;
    for (size_t c = 0; c + 1 < cells.size(); ++c) {
      out.append(cells[c]);
      size_t n = CharCount(cells[c]);
      if (width[i][c] > n) out.append(width[i][c] - n, ' ');
    }
    out.append(cells.back());
    if (lines[i].newline) out.push_back('\n');
  }
  return out;
}

}  // namespace nbsdk::cli
