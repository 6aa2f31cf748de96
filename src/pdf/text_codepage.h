#pragma once
// 8-bit text of a character set to UTF-16, as the text operations convert it.
#include <string>
#include <string_view>

namespace folioset {

// The code page of a character set (1 stands for the default one, GB2312); 1252 for any set
// not in the table.
int CharsetCodePage(int charset);

// Converts text of a code page to UTF-16. A byte sequence that does not convert becomes "?"
// and conversion goes on; a code page the system cannot convert gives an empty result.
std::u16string CodePageToUtf16(std::string_view text, int codePage);

}  // namespace folioset
