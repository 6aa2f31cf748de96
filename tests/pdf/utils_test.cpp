// Shared writer routines: number text, hexadecimal, WinAnsi, escaping, search, sort.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <thread>
#include <vector>

#include "pdf/pdf_utils.h"

using namespace folioset;

// Values are rounded to four decimals and trailing zeros dropped; for example, 12.34567 rounds to
// 12.3457, 0.00005001 rounds up to 0.0001, and 2.5e-5, -0.00001 and -0.0 all come out as "0" with
// no minus sign.
TEST(PdfNumberText, FormatsAtMostFourDecimals) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1, "1"},
      {0.5, "0.5"},
      {12.34567, "12.3457"},
      {-3.2, "-3.2"},
      {841.89, "841.89"},
      {0, "0"},
      {-0.00001, "0"},
      {-0.0, "0"},
      {0.00005001, "0.0001"},
      {1e7, "10000000"},
      {123456789.12346, "123456789.1235"},
      {2.5e-5, "0"},
      {-12.00004, "-12"},
      {0.1 + 0.2, "0.3"},
  };
  // 0.1 + 0.2 is not exactly 0.3 in binary, yet after rounding it prints as "0.3".
  for (const Case& c : cases) EXPECT_EQ(PdfNumberText(c.value), c.text) << c.value;
}

TEST(PdfNumberText, IgnoresTheProcessLocaleAndIsThreadSafe) {
  // A comma locale must not leak into operands; and the routine must not change the locale.
  const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // Either locale may be missing; then set stays null and the comma check further down is skipped.
  if (!set) set = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  std::vector<std::thread> threads;
  // Each thread counts mismatches in its own slot, so no counter is shared between threads.
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i)
        if (PdfNumberText(841.89) != "841.89") ++bad[t];
    });
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
  if (set) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_EQ(std::string(buf), "1,5");  // the caller's locale is still in force
  }
  // Restoring the C locale keeps the comma locale from reaching later tests.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(PdfNumberText(-3.2), "-3.2");
}

// Both infinity and NaN are written as "0".
TEST(PdfNumberText, NonFiniteBecomesZero) {
  EXPECT_EQ(PdfNumberText(1.0 / 0.0), "0");
  EXPECT_EQ(PdfNumberText(std::numeric_limits<double>::quiet_NaN()), "0");
}

// Output is upper-case and zero-padded to two or four digits.
TEST(PdfHex, ByteAndWord) {
  EXPECT_EQ(ByteToHex(10), "0A");
  EXPECT_EQ(ByteToHex(255), "FF");
  EXPECT_EQ(WordToHex(0x4E2D), "4E2D");
  EXPECT_EQ(WordToHex(0x00A0), "00A0");
}

TEST(PdfWinAnsi, RepertoireAndMappingsAgreeWithWindows1252) {
  EXPECT_TRUE(IsWinAnsiChar(u'A'));
  EXPECT_EQ(UnicodeToWinAnsi(0x20AC), 0x80);
  EXPECT_EQ(WinAnsiToUnicode(0x80), 0x20AC);
  EXPECT_EQ(UnicodeToWinAnsi(0x00E9), 0xE9);
  EXPECT_EQ(UnicodeToWinAnsi(0x201A), 0x82);
  EXPECT_EQ(UnicodeToWinAnsi(0x2122), 0x99);
  EXPECT_EQ(WinAnsiToUnicode(0x9F), 0x0178);
  EXPECT_FALSE(IsWinAnsiChar(0x00FF));
  EXPECT_EQ(UnicodeToWinAnsi(0x00FF), 0);
  EXPECT_FALSE(IsWinAnsiChar(0x4E2D));
  EXPECT_EQ(UnicodeToWinAnsi(0x4E2D), 0);
  EXPECT_FALSE(IsWinAnsiChar(0x0080));
  // These five codes in 0x80..0x9F map to themselves in both directions.
  for (char16_t u : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    EXPECT_TRUE(IsWinAnsiChar(u));
    EXPECT_EQ(UnicodeToWinAnsi(u), u);
    EXPECT_EQ(WinAnsiToUnicode(static_cast<uint8_t>(u)), u);
  }
  // Every byte but 0xFF maps to a repertoire character that maps back to it; the 27
  // high characters and the five unassigned make 32 members in 0x80..0x9F.
  int high = 0;
  // The loop stops before 0xFF, which the checks above place outside the repertoire.
  for (int b = 0; b < 255; ++b) {
    char16_t u = WinAnsiToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(IsWinAnsiChar(u)) << b;
    EXPECT_EQ(UnicodeToWinAnsi(u), b) << b;
    if (b >= 0x80 && b <= 0x9F) ++high;
  }
  EXPECT_EQ(high, 32);
}

TEST(PdfEscape, LiteralStringBytes) {
  // Parentheses and backslashes get a backslash, and CR and LF become the two-character escapes.
  EXPECT_EQ(PdfEscapeString("a(b)c\\d\re\nf"), "a\\(b\\)c\\\\d\\re\\nf");
  EXPECT_EQ(PdfEscapeString("\xD6\xD0"), "\xD6\xD0");  // CP936 bytes pass unchanged
}

TEST(PdfPosFrom, SearchFromAPosition) {
  EXPECT_EQ(PosFrom("http://", "abc http://x", 1), 5);
  EXPECT_EQ(PosFrom("http://", "abc http://x", 6), 0);
  EXPECT_EQ(PosFrom("", "abc", 1), 0);
  EXPECT_EQ(PosFrom("a", "", 1), 0);
  EXPECT_EQ(PosFrom("c", "abc", 3), 3);
  EXPECT_EQ(PosFrom("c", "abc", 4), 0);
}

// The second argument is the last index sorted, inclusive: with 3, indices 0..3 are sorted and 7
// stays last.
TEST(PdfSortWords, SortsTheRangeUnsigned) {
  std::vector<uint16_t> v = {0xFFFF, 3, 0x8000, 1, 7};
  SortWords(v, 3);
  EXPECT_EQ(v, (std::vector<uint16_t>{1, 3, 0x8000, 0xFFFF, 7}));
  SortWords(v, 4);
  EXPECT_EQ(v, (std::vector<uint16_t>{1, 3, 7, 0x8000, 0xFFFF}));
}

TEST(PdfJSFList, AddClearAndIndex) {
  TPDFJSFList list;
  list.Add("f", "a,b", "return a+b;");
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Item(0).Params, "a,b");
  // Indexing past the end throws std::out_of_range.
  EXPECT_THROW(list.Item(1), std::out_of_range);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}
