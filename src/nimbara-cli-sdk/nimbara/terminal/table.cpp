#include "nimbara-cli-sdk/nimbara/terminal/table.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Printable ASCII: shown as it is, one column per byte.
// Every cell of a listing is tested: sixteen bytes at a time where the
// processor has the instructions for it, then eight, then the rest.
bool plainASCII(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
#if defined(__SSE2__)
  // Signed, printable ASCII is above 0x1F and below 0x7F; bytes from 0x80
  // are negative.
  const __m128i below = _mm_set1_epi8(0x20);
  const __m128i last = _mm_set1_epi8(0x7F);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i bad = _mm_or_si128(_mm_cmplt_epi8(v, below), _mm_cmpeq_epi8(v, last));
    if (_mm_movemask_epi8(bad) != 0) return false;
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  for (; end - p >= 8; p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t del = w ^ (kOnes * 0x7F);
    if (((w & kHighs) | ((w - kOnes * 0x20) & ~w & kHighs) | ((del - kOnes) & ~del & kHighs)) != 0)
      return false;
  }
  return std::all_of(p, end, [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Copies a cell's text to `out`. Cells are mostly short, and a call to
// memcpy costs more than their copy.
inline void copyCell(char* out, std::string_view text) {
  const char* in = text.data();
  const size_t n = text.size();
  if (n > 16) {
    std::memcpy(out, in, n);
  } else if (n >= 8) {
    // Two words that overlap when the cell is shorter than sixteen bytes.
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, in, 8);
    std::memcpy(&tail, in + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = in[i];
  }
}

// The length of the start `a` and `b` have in common.
size_t sharedStart(std::string_view a, std::string_view b) {
  const size_t most = std::min(a.size(), b.size());
  size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; most - n >= 8; n += 8) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a.data() + n, 8);
      std::memcpy(&y, b.data() + n, 8);
      // The lowest differing bit lies in the first differing byte.
      if (x != y) return n + static_cast<size_t>(std::countr_zero(x ^ y) / 8);
    }
  }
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
      escaped[c] = EscapeControls(cells[c], TextShape::Line);
      line[c] = escaped[c];
    }
    keep(line, /*plain_known=*/true);
    return;
  }
  size_t lines = 0;
  for (std::string_view cell : cells)
    lines = std::max(lines, static_cast<size_t>(std::count(cell.begin(), cell.end(), '\n')) + 1);
  // Line i of the row is line i of each cell, or nothing for a cell with fewer.
  std::vector<std::string_view> rest(cells.begin(), cells.end());
  for (size_t i = 0; i < lines; ++i) {
    line.clear();
    for (std::string_view& cell : rest) {
      const size_t end = cell.find('\n');
      line.push_back(cell.substr(0, end));
      cell = end == std::string_view::npos ? std::string_view() : cell.substr(end + 1);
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

std::string_view PrintableTable::LineCells::Add(std::string_view head, std::string_view tail) {
  const size_t size = head.size() + tail.size();
  if (capacity - used < size) grow(size);
  char* const start = bytes.get() + used;
  copyCell(start, head);
  copyCell(start + head.size(), tail);
  used += size;
  ends.push_back(used);
  return {start, size};
}

void PrintableTable::keep(std::span<const std::string_view> cells, bool plain_known) {
  // Room for the row at most: each number takes at most ten bytes.
  size_t text = 0;
  for (std::string_view cell : cells) text += cell.size();
  const size_t most = 10 + cells.size() * 21 + text;
  if (blocks.empty() || blocks.back().capacity - blocks.back().size < most) {
    const size_t next = blocks.empty() ? kFirstBlock : std::min(blocks.back().capacity * 2, kBlock);
    const size_t capacity = std::max(next, most);
    blocks.push_back(Block{std::make_unique_for_overwrite<char[]>(capacity), 0, capacity});
  }
  Block& block = blocks.back();
  char* out = block.bytes.get() + block.size;
  out = writeVarint(out, cells.size());
  unsigned char* const same = reinterpret_cast<unsigned char*>(out);
  std::memset(same, 0, (cells.size() + 7) / 8);
  out += (cells.size() + 7) / 8;
  plain.resize(cells.size());
  keptNow.Clear();
  keptNow.Reserve(text);
  for (size_t c = 0; c < cells.size(); ++c) {
    const std::string_view cell = cells[c];
    const std::string_view above = keptAbove.Cell(c);
    const size_t shared = sharedStart(above, cell);
    if (c < keptAbove.Count() && shared == above.size() && shared == cell.size()) {
      // Its width is the cell above's, which its column already fits.
      same[c / 8] |= static_cast<unsigned char>(1U << (c % 8));
      keptNow.Add(cell, {});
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
    keptNow.Add(cell, {});
  }
  std::swap(keptAbove, keptNow);
  block.size = static_cast<size_t>(out - block.bytes.get());
}

void PrintableTable::Print() {
  for (size_t c = 0; c < headers.size(); ++c)
    maxSizes[c] = std::max(maxSizes[c], VisibleWidth(headers[c]));

  // The table goes out in large pieces, not a write per row: on a terminal
  // it appears in one go. Rows are laid out straight into the piece, which
  // grows only for a row longer than its spare room.
  // Left uninitialised: a short table touches only the page it fills.
  constexpr size_t kPiece = 64 * 1024;
  size_t room = kPiece + 4096;
  auto piece = std::make_unique_for_overwrite<char[]>(room);
  size_t used = 0;
  const auto add = [&](size_t column, std::string_view text, size_t width) {
    const size_t most = text.size() + (column < maxSizes.size() ? maxSizes[column] : 0) +
                        kColumnGap.size() + 1;
    if (room - used < most) {
      room = std::max(room * 2, used + most);
      auto larger = std::make_unique_for_overwrite<char[]>(room);
      std::memcpy(larger.get(), piece.get(), used);
      piece = std::move(larger);
    }
    used = layOut(piece.get() + used, column, text, width) - piece.get();
  };
  if (!headerPrinted) {
    for (size_t c = 0; c < headers.size(); ++c) {
      const std::string header = HeaderColor(headers[c]);
      add(c, header, VisibleWidth(header));
    }
    piece[used++] = '\n';
    headerPrinted = true;
  }
  const bool colors = ColorsActive();
  for (const Block& block : blocks) {
    const char* p = block.bytes.get();
    const char* const end = p + block.size;
    while (p != end) {
      const size_t count = readVarint(p);
      const auto* const same = reinterpret_cast<const unsigned char*>(p);
      p += (count + 7) / 8;
      printedNow.Clear();
      if (printedWidths.size() < count) printedWidths.resize(count);
      for (size_t c = 0; c < count; ++c) {
        std::string_view cell;
        size_t width;
        if ((same[c / 8] >> (c % 8)) & 1U) {
          cell = printedNow.Add(printedAbove.Cell(c), {});
          width = printedWidths[c];
        } else {
          const size_t start = readVarint(p);
          const size_t code = readVarint(p);
          cell =
              printedNow.Add(printedAbove.Cell(c).substr(0, start), std::string_view(p, code / 2));
          p += code / 2;
          width = code % 2 == 1 ? cell.size() : VisibleWidth(cell);
          printedWidths[c] = width;
        }
        if (c == 0 && colors) {
          // Colour sequences take no columns.
          add(c, TableContentHeaderColor(cell), width);
        } else {
          add(c, cell, width);
        }
      }
      std::swap(printedAbove, printedNow);
      // Each cell left room for one byte more.
      piece[used++] = '\n';
      if (used >= kPiece) {
        WriteText(*writer, std::string_view(piece.get(), used));
        used = 0;
      }
    }
  }
  if (used != 0) WriteText(*writer, std::string_view(piece.get(), used));
  blocks.clear();
}

char* PrintableTable::layOut(char* out, size_t column, std::string_view text, size_t width) const {
  copyCell(out, text);
  out += text.size();
  if (column + 1 < headers.size() && width < maxSizes[column]) {
    std::memset(out, ' ', maxSizes[column] - width);
    out += maxSizes[column] - width;
  }
  std::memcpy(out, kColumnGap.data(), kColumnGap.size());
  return out + kColumnGap.size();
}

}  // namespace nbsdk::terminal
