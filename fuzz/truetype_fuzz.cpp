// Font files as outside input: the character map, widths, both subset programs and the
// ToUnicode map must refuse a broken font with an error, never read past it or recurse.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/truetype_ansi_subset.h"
#include "pdf/truetype_data.h"
#include "pdf/truetype_sfnt.h"

using namespace folioset;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    auto font = ttf::SfntFont::FromBytes(bytes);
    const std::u16string text = u"A\"中 é€";
    {
      const uint16_t codes[] = {0x21, 0x41, 0xA0, 0xC1, 0xE9, 0x20AC};
      (void)BuildAnsiFontSubset(*font, "Fuzz", codes);
    }
    TTTFData uni(std::move(font), 0, true, "Fuzz");
    for (char16_t c : text) {
      uni.CharGlyph(c);
      uni.CharWidth(c);
    }
    uni.GlyphEntry(3);
    (void)uni.SubsetProgram();
    (void)uni.GetWidths();
    (void)uni.ToUnicodeText("TT1");
  } catch (const std::exception&) {
    // A refused font is the expected outcome for most inputs.
  }
  return 0;
}
