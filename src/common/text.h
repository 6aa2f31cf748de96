#pragma once
// Conversion between the program's UTF-8 text and the system ANSI code page, fixed to CP936.
// Characters that do not convert become '?' and conversion goes on; never throws.
#include <cstddef>
#include <string>
#include <string_view>

namespace common {

std::string utf8ToAnsi(std::string_view utf8);
std::string ansiToUtf8(std::string_view ansi);
// ansiToUtf8 in pieces: converts onto `out` and returns the bytes taken. Unless `last`, a
// character cut at the end of the piece is not taken; the caller puts it before the next one.
// The pieces' results joined equal ansiToUtf8 of the whole.
size_t ansiToUtf8Append(std::string_view ansi, bool last, std::string& out);

// UTF-8 <-> UTF-16 (the library's wide strings); invalid input becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);
// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

// True when the text survives a round trip through CP936 unchanged.
bool representableInAnsi(std::string_view utf8);

}  // namespace common
