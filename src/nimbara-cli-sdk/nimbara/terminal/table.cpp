#include "nimbara-cli-sdk/nimbara/terminal/table.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "nimbara-cli-sdk/common/bytescan/bytescan.h"
#include "nimbara-cli-sdk/common/memory/memory.h"
#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"
#include "nimbara-cli-sdk/nimbara/terminal/streams.h"

namespace nbsdk::terminal {
namespace {

constexpr std::string_view kColumnGap = "   ";

// Rows are packed into blocks that start small and double up to this size,
// so that a table of a few rows takes a page, not a block mapped and
// unmapped of its own; a larger row gets a block of its own size.
constexpr size_t kFirstBlock = 4 * 1024;
constexpr size_t kBlock = 256 * 1024;
constexpr size_t kMapAhead = 64 * 1024;

// Printable ASCII is shown as it is, one column per byte; every cell of a
// listing is tested for a byte that is not (a control, DEL, or a byte of a
// multi-byte character).
bool plainASCII(std::string_view text) {
  return bytescan::NoStop<bytescan::StopSet<0x7F>>(text);
}

// A word of the text at `p`, whatever its alignment.
template <class Word>
Word wordAt(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Copies `n` bytes, one word to two words' worth, as two words that overlap
// when `n` is shorter than two.
template <class Word>
void copyTwoWords(char* out, const char* in, size_t n) {
  const Word head = wordAt<Word>(in);
  const Word tail = wordAt<Word>(in + n - sizeof(Word));
  std::memcpy(out, &head, sizeof head);
  std::memcpy(out + n - sizeof(Word), &tail, sizeof tail);
}

// Copies a cell's text to `out`. Cells are mostly short, and a call to
// memcpy costs more than their copy.
inline void copyCell(char* out, std::string_view text) {
  const char* in = text.data();
  const size_t n = text.size();
  if (n > 16) {
    std::memcpy(out, in, n);
  } else if (n >= 8) {
    copyTwoWords<uint64_t>(out, in, n);
  } else if (n >= 4) {
    copyTwoWords<uint32_t>(out, in, n);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = in[i];
  }
}

// The start `a` and `b` have in common, both at least a word long up to
// `most`: compared a word at a time, the last word ending at `most` and
// overlapping the one before. The lowest differing bit of two words lies in
// their first differing byte; bytes of the last word already found alike
// differ in no bit.
template <class Word>
size_t sharedWords(std::string_view a, std::string_view b, size_t most) {
  const auto differ = [&](size_t at) {
    return static_cast<Word>(wordAt<Word>(a.data() + at) ^ wordAt<Word>(b.data() + at));
  };
  for (size_t n = 0; n + sizeof(Word) < most; n += sizeof(Word))
    if (const Word d = differ(n); d != 0) return n + static_cast<size_t>(std::countr_zero(d) / 8);
  const Word d = differ(most - sizeof(Word));
  return d == 0 ? most : most - sizeof(Word) + static_cast<size_t>(std::countr_zero(d) / 8);
}

// The length of the start `a` and `b` have in common, a word at a time
// rather than a byte at a time.
size_t sharedStart(std::string_view a, std::string_view b) {
  const size_t most = std::min(a.size(), b.size());
  if constexpr (std::endian::native == std::endian::little) {
    if (most >= 8) return sharedWords<uint64_t>(a, b, most);
    if (most >= 4) return sharedWords<uint32_t>(a, b, most);
  }
  size_t n = 0;
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

char* writeVarint(char* out, size_t n) {
  for (; n >= 0x80; n >>= 7) *out++ = static_cast<char>(0x80 | (n & 0x7F));
  *out++ = static_cast<char>(n);
  return out;
}

size_t readVarint(const char*& p) {
  size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(*p++);
    n |= static_cast<size_t>(b & 0x7F) << shift;
    if (b < 0x80) return n;
  }
}

}  // namespace

size_t VisibleWidth(std::string_view text) {
  // Most cells are plain ASCII: one column per byte, nothing to strip.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\x1b'; }))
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

void PrintableTable::Add(std::span<const std::string_view> cells) {
  if (cells.empty()) return;
  if (cellText == CellText::Literal) {
    // Escaped before anything is measured, so the columns fit what is shown.
    // Most cells need no escape and are stored straight from the caller's.
    line.assign(cells.begin(), cells.end());
    escaped.resize(cells.size());
    plain.resize(cells.size());
    for (size_t c = 0; c < cells.size(); ++c) {
      plain[c] = plainASCII(cells[c]);
      if (plain[c]) continue;
      // A line feed is the table's to lay out: the row spreads over lines
      // that stay in their columns, unlike what CR or an escape sequence do.
      if (cells[c].find('\n') != std::string_view::npos) {
        spread(cells);
        return;
      }
      escaped[c] = EscapeControls(cells[c], TextShape::Line);
      line[c] = escaped[c];
    }
    keep(line, /*plain_known=*/true);
    return;
  }
  // Most rows are one line: kept as they are, without splitting.
  if (std::none_of(cells.begin(), cells.end(),
                   [](std::string_view cell) { return cell.find('\n') != cell.npos; })) {
    keep(cells);
    return;
  }
  spread(cells);
}

void PrintableTable::spread(std::span<const std::string_view> cells) {
  const bool literal = cellText == CellText::Literal;
  escaped.resize(cells.size());
  size_t lines = 0;
  for (std::string_view cell : cells)
    lines = std::max(lines, static_cast<size_t>(std::count(cell.begin(), cell.end(), '\n')) + 1);
  // Line i of the row is line i of each cell, or nothing for a cell with fewer.
  std::vector<std::string_view> rest(cells.begin(), cells.end());
  for (size_t i = 0; i < lines; ++i) {
    line.clear();
    for (size_t c = 0; c < rest.size(); ++c) {
      std::string_view& cell = rest[c];
      const size_t end = cell.find('\n');
      std::string_view piece = cell.substr(0, end);
      cell = end == std::string_view::npos ? std::string_view() : cell.substr(end + 1);
      if (literal && !plainASCII(piece)) {
        escaped[c] = EscapeControls(piece, TextShape::Line);
        piece = escaped[c];
      }
      line.push_back(piece);
    }
    keep(line);
  }
}

void PrintableTable::LineCells::grow(size_t more) {
  const size_t grown = std::max({capacity * 2, used + more, size_t{256}});
  auto larger = std::make_unique_for_overwrite<char[]>(grown);
  if (used != 0) std::memcpy(larger.get(), bytes.get(), used);
  bytes = std::move(larger);
  capacity = grown;
}

void PrintableTable::LineCells::Append(std::string_view cell) {
  copyCell(bytes.get() + used, cell);
  used += cell.size();
  ends.push_back(used);
}

void PrintableTable::keep(std::span<const std::string_view> cells, bool plain_known) {
  // Room for the row at most: each number takes at most ten bytes.
  size_t text = 0;
  for (std::string_view cell : cells) text += cell.size();
  longestLine = std::max(longestLine, text);
  mostCells = std::max(mostCells, cells.size());
  const size_t most = 10 + cells.size() * 21 + text;
  if (blocks.empty() || blocks.back().capacity - blocks.back().size < most) {
    const size_t next = blocks.empty() ? kFirstBlock : std::min(blocks.back().capacity * 2, kBlock);
    const size_t capacity = std::max(next, most);
    blocks.push_back(Block{std::make_unique_for_overwrite<char[]>(capacity), 0, capacity});
    // A block is filled to its end before the next one starts, so a large
    // one's pages are mapped in one step rather than a fault at a time: a
    // listing of 100,000 rows keeps some 2 MiB.
    if (capacity >= kMapAhead) memory::MapAhead(blocks.back().bytes.get(), capacity);
  }
  Block& block = blocks.back();
  char* out = block.bytes.get() + block.size;
  out = writeVarint(out, cells.size());
  unsigned char* const same = reinterpret_cast<unsigned char*>(out);
  std::memset(same, 0, (cells.size() + 7) / 8);
  out += (cells.size() + 7) / 8;
  plain.resize(cells.size());
  if (keptAbove.size() < cells.size()) keptAbove.resize(cells.size());
  for (size_t c = 0; c < cells.size(); ++c) {
    const std::string_view cell = cells[c];
    const bool underAnother = c < keptAboveCount;
    const std::string_view above =
        underAnother ? std::string_view(keptAbove[c]) : std::string_view();
    const size_t shared = sharedStart(above, cell);
    if (underAnother && shared == above.size() && shared == cell.size()) {
      // Its width is the cell above's, which its column already fits.
      same[c / 8] |= static_cast<unsigned char>(1U << (c % 8));
      continue;
    }
    if (!plain_known) plain[c] = plainASCII(cell);
    // Cells past the last header have no column to widen; they are printed
    // after the last column without alignment.
    if (c < maxSizes.size())
      maxSizes[c] = std::max(maxSizes[c], plain[c] ? cell.size() : VisibleWidth(cell));
    const std::string_view rest = cell.substr(shared);
    out = writeVarint(out, shared);
    out = writeVarint(out, rest.size() * 2 + (plain[c] ? 1 : 0));
    copyCell(out, rest);
    out += rest.size();
    keptAbove[c].assign(cell);
  }
  keptAboveCount = cells.size();
  block.size = static_cast<size_t>(out - block.bytes.get());
}

void PrintableTable::Print() {
  for (size_t c = 0; c < headers.size(); ++c)
    maxSizes[c] = std::max(maxSizes[c], VisibleWidth(headers[c]));
  const ColorFrame first = ColorsActive() ? TableContentHeaderFrame() : ColorFrame{};
  const bool colors = !first.open.empty();

  // The most one line takes: its cells, the padding of every column, the
  // gaps, the first cell's colour and the line feed.
  size_t padding = 0;
  for (size_t width : maxSizes) padding += width;
  size_t lineRoom = longestLine + padding + mostCells * kColumnGap.size() + first.open.size() +
                    first.close.size() + 1;
  std::vector<std::string> header;
  if (!headerPrinted) {
    size_t headerRoom = padding + headers.size() * kColumnGap.size() + 1;
    for (const std::string& text : headers) {
      header.push_back(HeaderColor(text));
      headerRoom += header.back().size();
    }
    lineRoom = std::max(lineRoom, headerRoom);
  }

  // The table goes out in large pieces, not a write per row: on a terminal
  // it appears in one go. Each line is laid out straight into the piece,
  // which has room for the longest line past its size, and each cell is
  // rebuilt from the line above it where it lies in the piece: a cell is
  // copied once on its way out.
  // Left uninitialised: a short table touches only the page it fills.
  constexpr size_t kPiece = 64 * 1024;
  const auto piece = std::make_unique_for_overwrite<char[]>(kPiece + lineRoom);
  char* const base = piece.get();
  char* out = base;
  const auto flush = [&] {
    savePrinted();
    WriteText(*writer, std::string_view(base, static_cast<size_t>(out - base)));
    out = base;
  };
  if (!headerPrinted) {
    for (size_t c = 0; c < header.size(); ++c) {
      copyCell(out, header[c]);
      out = pad(out + header[c].size(), c, VisibleWidth(header[c]));
    }
    *out++ = '\n';
    headerPrinted = true;
    if (out - base >= static_cast<std::ptrdiff_t>(kPiece)) flush();
  }
  for (const Block& block : blocks) {
    const char* p = block.bytes.get();
    const char* const end = p + block.size;
    while (p != end) {
      const size_t count = readVarint(p);
      const auto* const same = reinterpret_cast<const unsigned char*>(p);
      p += (count + 7) / 8;
      printedNow.resize(count);
      if (printedWidths.size() < count) printedWidths.resize(count);
      for (size_t c = 0; c < count; ++c) {
        const std::string_view above =
            c < printedAbove.size() ? printedAbove[c] : std::string_view();
        if (c == 0 && colors) {
          // Colour sequences take no columns.
          copyCell(out, first.open);
          out += first.open.size();
        }
        char* const text = out;
        size_t width;
        if ((same[c / 8] >> (c % 8)) & 1U) {
          copyCell(out, above);
          out += above.size();
          width = printedWidths[c];
        } else {
          const size_t start = readVarint(p);
          const size_t code = readVarint(p);
          copyCell(out, above.substr(0, start));
          out += start;
          copyCell(out, std::string_view(p, code / 2));
          out += code / 2;
          p += code / 2;
          const std::string_view cell(text, static_cast<size_t>(out - text));
          width = code % 2 == 1 ? cell.size() : VisibleWidth(cell);
          printedWidths[c] = width;
        }
        printedNow[c] = std::string_view(text, static_cast<size_t>(out - text));
        if (c == 0 && colors) {
          copyCell(out, first.close);
          out += first.close.size();
        }
        out = pad(out, c, width);
      }
      *out++ = '\n';
      std::swap(printedAbove, printedNow);
      if (out - base >= static_cast<std::ptrdiff_t>(kPiece)) flush();
    }
  }
  if (out != base) flush();
  blocks.clear();
}

char* PrintableTable::pad(char* out, size_t column, size_t width) const {
  if (column + 1 < headers.size() && width < maxSizes[column]) {
    std::memset(out, ' ', maxSizes[column] - width);
    out += maxSizes[column] - width;
  }
  std::memcpy(out, kColumnGap.data(), kColumnGap.size());
  return out + kColumnGap.size();
}

void PrintableTable::savePrinted() {
  // Built apart and then moved in: the cells may view the saved copy of an
  // earlier print.
  size_t bytes = 0;
  for (std::string_view cell : printedAbove) bytes += cell.size();
  LineCells saved;
  saved.Reserve(bytes);
  for (std::string_view cell : printedAbove) saved.Append(cell);
  for (size_t c = 0; c < printedAbove.size(); ++c) printedAbove[c] = saved.Cell(c);
  printedSaved = std::move(saved);
}

}  // namespace nbsdk::terminal
