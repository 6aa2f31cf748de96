/*
 * Turns a server version text into a number comparable with kLocalVersionNumber.
 * serverVersionDecimal builds a decimal text from the third dotted part and a cut of the fourth.
 * versionNumberOf parses such a text digit by digit into ceil(value x 10000), with no floating
 * point. serverVersionNumber chains the two.
 */
#include "core/version_check.h"

#include "core/delimited_text.h"

namespace quenby {

std::optional<std::string> serverVersionDecimal(std::string_view version) {
  auto parts = splitDelimitedText(version, '.');
  // With exactly three parts the fourth counts as 0: "VQN5.0.47" splits into "VQN5", "0", "47" and
  // gives "47.0".
  if (parts.size() < 3) return std::nullopt;
  std::string p = parts[2];
  if (parts.size() < 4) return p + ".0";
  const std::string& s = parts[3];
  size_t underscore = s.find('_');
  // k is the 1-based position of the first "_". No "_" keeps the whole fourth part ("27" gives
  // "47.27"). An "_" at position 2 to 4 keeps the one to three characters before it ("27_b" gives
  // "47.27"). An "_" first, or after the fourth character, gives ".0".
  size_t k = underscore == std::string::npos ? 0 : underscore + 1;  // position counted from 1
  if (k == 0) return p + "." + s;
  if (k >= 2 && k <= 4) return p + "." + s.substr(0, k - 1);
  return p + ".0";
}

std::optional<std::int64_t> versionNumberOf(std::string_view text) {
  // Results are held at 10^15, far inside int64, so one multiply by 10 after a check cannot
  // overflow.
  constexpr std::int64_t kLimit = 1'000'000'000'000'000LL;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;  // all significant digits, integer part then fraction
  int pointAt = 0;     // digits before the decimal point
  bool any = false;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    digits += text[i++];
    ++pointAt;
    any = true;
  }
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      digits += text[i++];
      any = true;
    }
  }
  // A text needs at least one digit before or after the point; "." or "-" alone is not a number.
  if (!any) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    // An exponent marker must be followed by a digit.
    if (i >= n || text[i] < '0' || text[i] > '9') return std::nullopt;
    int exponent = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      // Digits beyond a five-digit exponent are consumed but not added, so the exponent cannot
      // overflow an int.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    // The exponent only moves the decimal point: "4.727e1" has digits "4727" and pointAt 1 + 1 =
    // 2.
    pointAt += expNegative ? -exponent : exponent;
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return std::nullopt;

  // Scaled by 10^4: the decimal point moves four places right.
  long long cut = static_cast<long long>(pointAt) + 4;
  // cut is the number of leading digits that form value x 10000.
  std::int64_t whole = 0;
  bool beyond = false, remainder = false;
  // Digits before cut build the integer part of value x 10000, and any later non-zero digit marks
  // a remainder. For "47.27" the digits are "4727", pointAt is 2 and cut is 6, so all four digits
  // go in and whole is 4727.
  for (size_t d = 0; d < digits.size(); ++d) {
    if (static_cast<long long>(d) < cut) {
      if (!beyond) {
        whole = whole * 10 + (digits[d] - '0');
        if (whole > kLimit) beyond = true;
      }
    } else if (digits[d] != '0') {
      remainder = true;
    }
  }
  // Digits missing up to cut count as zeros: 4727 becomes 472700, that is 47.27 x 10000. A zero
  // whole is left alone, since zeros never grow.
  for (long long d = static_cast<long long>(digits.size()); d < cut && !beyond && whole != 0; ++d) {
    whole *= 10;
    if (whole > kLimit) beyond = true;
  }
  if (beyond) whole = kLimit;
  if (negative) return -whole;  // ceiling drops the remainder of a negative number
  // A positive value with a fraction left over is rounded up: "0.00001" gives whole 0, plus 1,
  // which is 1. At the limit no step is added.
  return remainder && whole < kLimit ? whole + 1 : whole;
}

std::optional<std::int64_t> serverVersionNumber(std::string_view version) {
  auto decimal = serverVersionDecimal(version);
  if (!decimal) return std::nullopt;
  return versionNumberOf(*decimal);
}

}  // namespace quenby
