#pragma once
// Text arithmetic of the report layouts. Cell texts are UTF-16 and every length, count and
// chunk is in UTF-16 code units, so that line breaks fall where the tables expect them.
#include <stdexcept>
#include <string>
#include <string_view>

namespace folioset::reports {

using U16 = std::u16string;
using U16View = std::u16string_view;

// A failure of the layout or of its input; the export reports its message after "Error:".
class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline int Len(U16View s) { return static_cast<int>(s.size()); }

// Characters from position `from` (counted from 1), at most `count` of them; empty when the
// position lies past the end or the count is not positive. A position below 1 counts as 1.
U16 Copy(U16View s, int from, int count);
// Characters from position `from` (from 1) to the end.
U16 Rest(U16View s, int from);

// Integer division and remainder that raise instead of trapping on a zero divisor.
int Div(int a, int b);
int Mod(int a, int b);
// Ceiling of a / b for a >= 0, b > 0.
int CeilDiv(int a, int b);

// A whole decimal integer with an optional sign and surrounding blanks ("120", " -5 ");
// raises ReportError "'x' is not a valid integer value" otherwise.
int ParseInteger(std::string_view textUtf8);

// An amount with thousands separators (see the implementation); never fails.
U16 FormatAmount(U16View text);
std::string FormatAmountUtf8(std::string_view textUtf8);

U16 ToU16(std::string_view utf8);
std::string ToUtf8(U16View s);

}  // namespace folioset::reports
