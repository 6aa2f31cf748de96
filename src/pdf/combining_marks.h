#pragma once
// Combining diacritical marks (U+0300 to U+036F) in text drawn from a metafile: a mark
// that follows a letter it composes with becomes the precomposed character, so that the
// font's own accented glyph is drawn; other marks stay and are drawn over the letter before
// them (without an advance of their own).
#include <string>
#include <string_view>
#include <vector>

namespace folioset {

bool IsCombiningMark(char16_t c);
bool HasCombiningMark(std::u16string_view text);

// The text with every letter-and-mark pair that has a precomposed character replaced by it
// (repeatedly, so a letter takes several marks in turn). `sources`, when given, receives for
// each character of the result the index of the character it started from.
std::u16string ComposeMarks(std::u16string_view text, std::vector<size_t>* sources = nullptr);

}  // namespace folioset
