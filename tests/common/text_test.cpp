#include <gtest/gtest.h>

#include "common/text.h"
#include "support/testutil.h"

namespace {

TEST(AnsiText, RoundTripsAndAgreesWithIconv) {
  const char* cases[] = {
      "",  "plain ASCII 123",   "政府采购供应商投标文件编辑客户端", "调用接口失败", "混合 text 与数字 1234.50",
      "€", "（全角）；：“引号”"};
  for (const char* utf8 : cases) {
    std::string ansi = common::utf8ToAnsi(utf8);
    EXPECT_EQ(common::ansiToUtf8(ansi), utf8);
    auto r = testutil::run("iconv -f UTF-8 -t CP936", utf8);
    EXPECT_EQ(ansi, r.output) << utf8;
  }
  // Windows code page 936 puts the euro sign at 0x80.
  EXPECT_EQ(common::utf8ToAnsi("€"), "\x80");
}

TEST(AnsiText, UnmappableCharactersBecomeQuestionMarksAndConversionGoesOn) {
  struct Case {
    std::string in;
    std::string expected;
  } toAnsi[] = {
      {"a😀b", "a?b"},                                 // outside CP936
      {"x\xff y", "x? y"},                            // invalid UTF-8 byte
      {"中\xe4\xb8", std::string("\xd6\xd0") + "?"},  // truncated sequence at the end
      {"ÿ中", std::string("?\xd6\xd0")},              // Latin-1 letter CP936 lacks
  };
  for (const auto& c : toAnsi) EXPECT_EQ(common::utf8ToAnsi(c.in), c.expected) << c.in;
  struct Case2 {
    std::string in;
    std::string expected;
  } fromAnsi[] = {
      {"\xd6\xd0\xff", "中?"},  // a byte that leads nothing
      {"ab\x81", "ab?"},        // a lead byte at the end
      {"\x81\x20z", "? z"},     // lead byte with an invalid trail
  };
  for (const auto& c : fromAnsi) EXPECT_EQ(common::ansiToUtf8(c.in), c.expected);
  EXPECT_TRUE(common::representableInAnsi("投标 folder"));
  EXPECT_FALSE(common::representableInAnsi("emoji 😀"));
}

TEST(WideText, Utf16RoundTripIncludingSurrogates) {
  std::string s = "A中😀";
  std::u16string w = common::utf8ToUtf16(s);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[2], 0xD83D);
  EXPECT_EQ(common::utf16ToUtf8(w), s);
  EXPECT_EQ(common::utf8ToUtf16("\xff"), std::u16string(1, 0xFFFD));
}

}  // namespace
