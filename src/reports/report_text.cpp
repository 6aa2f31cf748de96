/*
 * Provides the 1-based text helpers, checked integer arithmetic, and the number parsing and
 * formatting behind FormatAmount. ParseDecimal accepts only plain ASCII decimal shapes, and
 * FormatNumber renders with two fixed decimals and comma grouping. FormatAmount chooses its path
 * by how many decimals the input text has, and returns the input unchanged when it is not a number
 * or has a decimal count it does not handle. ParseInteger is the strict whole-number reader used
 * for column widths.
 */
#include "reports/report_text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <optional>

#include "common/text.h"

namespace folioset::reports {

U16 Copy(U16View s, int from, int count) {
  if (from < 1) from = 1;
  // Example: Copy(u"abcdef", 0, 3) treats 0 as 1 and gives "abc", and Copy(u"abc", 2, 10) gives
  // "bc" because substr stops at the end.
  if (count <= 0 || from > Len(s)) return {};
  return U16(s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(count)));
}

U16 Rest(U16View s, int from) {
  if (from < 1) from = 1;
  if (from > Len(s)) return {};
  return U16(s.substr(static_cast<size_t>(from - 1)));
}

int Div(int a, int b) {
  if (b == 0) throw ReportError("Division by zero");
  return a / b;
}

int Mod(int a, int b) {
  if (b == 0) throw ReportError("Division by zero");
  return a % b;
}

int CeilDiv(int a, int b) {
  if (b == 0) throw ReportError("Division by zero");
  // Example: CeilDiv(7, 3) = (7 + 2) / 3 = 3; a zero or negative a gives 0.
  return a <= 0 ? 0 : (a + b - 1) / b;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The number a text stands for: optional blanks, sign, digits with at most one decimal
// point and an optional exponent. Independent of the process locale, so that the host
// program's locale settings cannot change what an amount reads as.
std::optional<long double> ParseDecimal(U16View text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (char16_t ch : text) {
    // Any unit outside ASCII, such as a full-width digit, makes the text not a number.
    if (ch >= 0x80) return std::nullopt;
    ascii.push_back(static_cast<char>(ch));
  }
  std::string_view s = Trim(ascii);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Validate the shape ourselves: from_chars would also take "inf", "nan" and hex forms.
  size_t i = 0, digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // A lone "." or a sign with no digits is refused, while "5." and ".5" pass.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++expDigits;
    if (expDigits == 0) return std::nullopt;
    i = j;
  }
  if (i != s.size()) return std::nullopt;
  long double value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return negative ? -value : value;
}

// The "%n" number format: thousands separated by ",", "." before exactly two decimals.
std::string FormatNumber(long double value) {
  bool negative = value < 0;
  if (negative) value = -value;
  char buffer[128];
  // Fixed notation with two decimals rounds the value to cents.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                 2);
  if (ec != std::errc()) {
    // Beyond any amount: scientific text rather than a broken one.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return (negative ? "-" : "") + std::string(buffer, r.ptr);
  }
  std::string plain(buffer, end);
  size_t point = plain.find('.');
  std::string whole = plain.substr(0, point), fraction = plain.substr(point);
  std::string grouped;
  for (size_t k = 0; k < whole.size(); ++k) {
    // A comma goes before each digit whose distance from the end is a multiple of three, so
    // "1234567" becomes "1,234,567".
    if (k > 0 && (whole.size() - k) % 3 == 0) grouped.push_back(',');
    grouped.push_back(whole[k]);
  }
  // A value that rounds to all zeros loses its minus sign; for example, -0.001 gives "0.00".
  bool zero = plain.find_first_not_of("0.") == std::string::npos;
  return (negative && !zero ? "-" : "") + grouped + fraction;
}

U16 Ascii(const std::string& s) { return U16(s.begin(), s.end()); }

}  // namespace

int ParseInteger(std::string_view textUtf8) {
  std::string_view s = Trim(textUtf8);
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  bool ok = !digits.empty();
  for (char c : digits) ok = ok && c >= '0' && c <= '9';
  long long value = 0;
  if (ok) {
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    ok = ec == std::errc() && ptr == digits.data() + digits.size() && value <= INT_MAX;
    // The sign is applied after the range check, so "-2147483648" is refused even though it fits
    // an int.
    if (!s.empty() && s.front() == '-') value = -value;
  }
  if (!ok) throw ReportError("'" + std::string(textUtf8) + "' is not a valid integer value");
  return static_cast<int>(value);
}

U16 FormatAmount(U16View text) {
  std::optional<long double> number = ParseDecimal(text);
  if (!number) return U16(text);
  size_t point = text.find(u'.');
  // With no point, the number is formatted with two decimals and then cut, so "1234" gives
  // "1,234".
  if (point == U16View::npos) {
    std::string formatted = FormatNumber(*number);
    // Drop the decimal point and the two decimals.
    return Ascii(formatted.size() >= 3 ? formatted.substr(0, formatted.size() - 3) : formatted);
  }
  size_t decimals = text.size() - point - 1;
  // Example: "1234.56" gives "1,234.56", while "1234.5" has one decimal and falls through
  // unchanged.
  if (decimals == 2) return Ascii(FormatNumber(*number));
  if (decimals == 4) {
    // The last two digits are set aside, the rest is grouped with two decimals, and the two are
    // appended again, so "12345.6789" gives "12,345.6789" without rounding.
    U16View head = text.substr(0, text.size() - 2), tail = text.substr(text.size() - 2);
    std::optional<long double> shortened = ParseDecimal(head);
    if (!shortened) return U16(text);
    std::string formatted = FormatNumber(*shortened);
    // "-0.0012": the shortened part alone is a negative zero and must keep its sign.
    if (std::signbit(*shortened) && formatted.front() != '-') formatted.insert(0, 1, '-');
    return Ascii(formatted) + U16(tail);
  }
  // Any other decimal count, such as "1.5", comes back as written.
  return U16(text);
}

std::string FormatAmountUtf8(std::string_view textUtf8) {
  return ToUtf8(FormatAmount(ToU16(textUtf8)));
}

U16 ToU16(std::string_view utf8) { return common::utf8ToUtf16(utf8); }
std::string ToUtf8(U16View s) { return common::utf16ToUtf8(s); }

}  // namespace folioset::reports
