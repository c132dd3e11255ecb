#pragma once

#include <string>
#include <string_view>

namespace nbsdk::cli {

// Aligns tab-separated cells into columns. A cell is text ended by a tab; it is
// filled with blanks to its column's width, which is the widest cell of the
// column plus `padding`, and at least `min_width`. A column spans consecutive
// lines that have a tab-ended cell in that position. The text after a line's
// last tab is written as it comes. Widths count characters (UTF-8 sequences),
// an invalid byte counting as one.
std::string AlignTabs(std::string_view text, int min_width = 1, int padding = 2);

}  // namespace nbsdk::cli
