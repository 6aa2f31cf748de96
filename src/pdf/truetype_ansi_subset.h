#pragma once
// The embedded program of a TrueType font drawn with single-byte (WinAnsi) text: only the
// glyphs of the used characters, renumbered from 3 upwards (0 to 2 are empty, 2 is the
// space), with new cmap, hmtx and loca tables and fixed name and post tables.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pdf/pdf_stream.h"
#include "pdf/truetype_tables.h"

namespace folioset {

// codes: the Unicode values of the used characters, ascending. Appends the program to the
// stream (nothing for no codes). The face "MARLETT" (any case) is embedded whole.
void WriteAnsiFontSubset(const std::string& faceAnsi, uint8_t style, TStream& stream,
                         std::span<const uint16_t> codes);

// The same over a face already opened; returns the program.
std::string BuildAnsiFontSubset(const ttf::FontData& font, std::string_view faceAnsi,
                                std::span<const uint16_t> codes);

}  // namespace folioset
