// The standard fonts' built-in widths, generated from the URW metrics: the published values
// of the fonts they stand in for.
#include <gtest/gtest.h>

#include "pdf/stdfont_widths.h"

using namespace folioset;

TEST(StandardFontWidths, TellingEntries) {
  struct Case {
    int font;
    int code;
    int width;
  } cases[] = {
      {0, 0, 278},    {0, ' ', 278},  {0, '0', 556},  {0, 'A', 667},  {0, 'a', 556},  {0, 0x80, 556}, {0, 1, 0},
      {0, 31, 0},     {1, 'A', 722},  {4, 0, 250},    {4, ' ', 250},  {4, 'A', 722},  {4, 'a', 444},  {6, 'A', 611},
      {12, 'a', 631}, {13, ' ', 278}, {13, '!', 974}, {3, 0x95, 350}, {7, 0xFE, 500}, {2, 0xA0, 278},
  };
  for (const auto& c : cases) EXPECT_EQ(kStandardFontWidths[c.font][c.code], c.width) << c.font << " " << c.code;
  for (int font = 8; font <= 11; ++font)
    for (int code = 32; code < 256; ++code) EXPECT_EQ(kStandardFontWidths[font][code], 600) << code;
  EXPECT_STREQ(kStandardFontNames[3], "Helvetica-BoldOblique");
  EXPECT_EQ(kStandardFontAscents[5], 633);
}
