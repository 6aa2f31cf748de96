#pragma once
// Splitting a text as a string list's delimited text does when its delimiter is not strict:
// the delimiter and every character up to the blank (codes 1 to 32) end an item, blanks
// around items are skipped, an item that starts with a double quote runs to the closing quote
// (two quotes inside stand for one), and a delimiter at the very end adds an empty item.
#include <string>
#include <string_view>
#include <vector>

namespace quenby {

std::vector<std::string> splitDelimitedText(std::string_view text, char delimiter, char quote = '"');

}  // namespace quenby
