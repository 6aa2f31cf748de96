// Amount formatting and the guarded text arithmetic of the layouts.
#include <gtest/gtest.h>

#include "reports/report_text.h"

namespace {

using namespace folioset::reports;

// Holds one input string and the exact UTF-8 string the formatter must return for it.
struct AmountCase {
  const char* in;
  const char* out;
};

// Digits are grouped only with zero, two or four decimals. Input that fails to parse comes back
// unchanged, including empty, grouped, hexadecimal, infinite, NaN and full-width forms.
TEST(FormatAmount, FollowsTheDecimalsAsWritten) {
  const AmountCase cases[] = {
      {"1234", "1,234"},
      {"1234.50", "1,234.50"},
      {"1234.5678", "1,234.5678"},
      {"0.1234", "0.1234"},
      {"1234.5", "1234.5"},      // one decimal: unchanged
      {"1234.567", "1234.567"},  // three decimals: unchanged
      {"-1234", "-1,234"},
      {"1e5", "100,000"},
      {"", ""},
      {"-", "-"},
      {"12ab", "12ab"},
      {"1,234.00", "1,234.00"},  // already grouped: not a number
      {"1234567.89", "1,234,567.89"},
      {"999", "999"},
      {"0", "0"},
      {"100.00", "100.00"},
      {"-0.5000", "-0.5000"},
      {"-0.0012", "-0.0012"},  // a negative amount below a cent keeps its sign
      {"12345678.1234", "12,345,678.1234"},
      {" 1234 ", "1,234"},  // blanks around a number are allowed
      {"inf", "inf"},
      {"nan", "nan"},
      {"0x10", "0x10"},
      {"１２３", "１２３"},  // full-width digits are not a number
  };
  for (const AmountCase& c : cases) {
    EXPECT_EQ(FormatAmountUtf8(c.in), c.out) << c.in;
  }
}

// The cents of an eleven-digit amount, and the single cent in 0.01, must survive formatting.
TEST(FormatAmount, KeepsTwoDecimalsOfLargeAmountsExactly) {
  EXPECT_EQ(FormatAmountUtf8("98765432101.99"), "98,765,432,101.99");
  EXPECT_EQ(FormatAmountUtf8("0.01"), "0.01");
}

// Positions count from 1, and a start of 0 acts like 1. A count past the end stops at the last
// character. Rest(s, 8) keeps the eighth character onward, so "bc".
TEST(TextArithmetic, CopyCountsFromOneAndStopsAtTheEnd) {
  const U16 s = u"采购项目名称abc";
  EXPECT_EQ(Copy(s, 1, 2), u"采购");
  EXPECT_EQ(Copy(s, 7, 10), u"abc");
  EXPECT_EQ(Copy(s, 10, 1), u"");
  EXPECT_EQ(Copy(s, 0, 1), u"采");
  EXPECT_EQ(Copy(s, 2, 0), u"");
  EXPECT_EQ(Rest(s, 8), u"bc");
  EXPECT_EQ(Rest(s, 99), u"");
}

// A zero divisor raises ReportError. CeilDiv rounds up, so 47 over 46 gives 2 and 0 over 46 gives
// 0.
TEST(TextArithmetic, DivisionByZeroRaisesInsteadOfTrapping) {
  EXPECT_THROW(Div(5, 0), ReportError);
  EXPECT_THROW(Mod(5, 0), ReportError);
  EXPECT_THROW(CeilDiv(5, 0), ReportError);
  EXPECT_EQ(CeilDiv(0, 46), 0);
  EXPECT_EQ(CeilDiv(46, 46), 1);
  EXPECT_EQ(CeilDiv(47, 46), 2);
}

TEST(TextArithmetic, ParseIntegerAcceptsOnlyWholeNumbers) {
  EXPECT_EQ(ParseInteger("120"), 120);
  EXPECT_EQ(ParseInteger(" -5 "), -5);
  EXPECT_EQ(ParseInteger("+7"), 7);
  // Each rejected input must produce the exact message that quotes it, including the empty string
  // and a lone sign.
  for (const char* bad : {"", "12.5", "abc", "1e3", "99999999999", "-"}) {
    try {
      ParseInteger(bad);
      ADD_FAILURE() << bad;
    } catch (const ReportError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

}  // namespace
