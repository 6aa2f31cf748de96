#pragma once
// The 14 standard Type 1 fonts: names, ascents and advance widths (1/1000 em). Rows 0-11 are
// indexed by WinAnsi code, Symbol (12) and ZapfDingbats (13) by their own codes.
#include <cstdint>

namespace folioset {

inline constexpr const char* kStandardFontNames[14] = {
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Symbol",      "ZapfDingbats"};

inline constexpr int kStandardFontAscents[14] = {728, 728, 728, 728, 613, 633,  613,
                                                 633, 693, 677, 694, 677, 1000, 1000};

// Generated from the fonts' metrics (scripts/gen_stdfont_widths.py).
extern const uint16_t kStandardFontWidths[14][256];

}  // namespace folioset
