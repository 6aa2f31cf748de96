#pragma once
// What the writer needs of one TrueType face drawn as Unicode text (a /Type0 font with
// Identity-H over a /CIDFontType2): the character-to-glyph map with widths and used flags,
// the subset font program, the /W array and the ToUnicode CMap. Glyph ids stay the font's
// own: the subset keeps every glyph slot and empties the unused ones.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/pdf_stream.h"
#include "pdf/truetype_tables.h"

namespace folioset {

struct TGlyphMapEntry {
  uint16_t Code = 0;
  uint16_t Glyph = 0;
  uint16_t Width = 0;  // thousandths of an em
  uint8_t Used = 0;
};

class TTTFData {
 public:
  // Style bits: 0 bold, 1 italic, 2 underline, 3 strike-out. The face is selected by name
  // (CP936) and style; a face whose tables cannot be read raises.
  TTTFData(const std::string& faceAnsi, uint8_t style, bool embed);
  // Over a face already opened.
  TTTFData(std::unique_ptr<ttf::FontData> font, uint8_t style, bool embed,
           std::string faceAnsi = {});
  ~TTTFData();
  TTTFData(const TTTFData&) = delete;
  TTTFData& operator=(const TTTFData&) = delete;

  // Glyph id of a character code, marking its map entry used. A code the font does not map
  // gets the first map entry's glyph (and marks that entry).
  uint16_t CharGlyph(uint16_t code);
  // Whether the face has a glyph of its own for the character code.
  bool HasChar(uint16_t code) const;
  // Width of a character code (thousandths of an em); marks nothing.
  uint16_t CharWidth(uint16_t code) const;
  // The first map entry of a glyph id, else the first entry; the caller marks it used.
  // nullptr only for a font whose map is empty.
  TGlyphMapEntry* GlyphEntry(uint16_t glyph);

  // Appends the subset font program (an uncompressed TrueType file) to the stream.
  void SaveSubset(TStream& stream);
  std::string SubsetProgram();
  // The /W array of the used entries, e.g. [3[278]17[556]].
  std::string GetWidths() const;
  // The ToUnicode CMap text for the used entries.
  void WriteToUnicode(const std::string& cmapName, TStream& stream) const;
  std::string ToUnicodeText(const std::string& cmapName) const;

  const std::string& FaceName() const { return face_; }
  uint8_t Style() const { return style_; }
  bool FixedPitch() const { return fixedPitch_; }
  bool Embed() const { return embed_; }
  uint16_t UnitsPerEm() const { return header_.unitsPerEm; }
  uint16_t NumGlyphs() const { return header_.numGlyphs; }
  const std::vector<TGlyphMapEntry>& Map() const { return map_; }
  const ttf::FontData& Font() const { return *font_; }

 private:
  void ReadTables();
  void BuildCharMap();
  uint16_t GlyphWidth(uint16_t glyph) const;
  const TGlyphMapEntry* FindCharEntry(uint16_t code) const;

  std::unique_ptr<ttf::FontData> font_;
  std::string face_;
  uint8_t style_ = 0;
  bool embed_ = true;
  bool fixedPitch_ = false;
  std::string hmtx_, maxp_, head_, hhea_;
  ttf::FontHeader header_;
  ttf::CMap4 cmap_;
  std::vector<TGlyphMapEntry> map_;
};

}  // namespace folioset
