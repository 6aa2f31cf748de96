#pragma once
// The document's fonts: the 14 standard Type 1 fonts (not embedded), single-byte TrueType
// fonts (WinAnsi, with a subset program) and Unicode TrueType fonts (/Type0 over a
// /CIDFontType2 with Identity-H, /W, ToUnicode and a subset program). The text code asks the
// list for a font by face, style and kind; the document writes every font that was activated
// on a page when the file is finished.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/font_layer.h"
#include "pdf/pdf_document.h"
#include "pdf/truetype_data.h"

namespace folioset {

class TPDFFont final : public TPDFFontBase {
 public:
  // A standard font (index 0 to 13).
  explicit TPDFFont(int standardIndex);
  // A TrueType font of an installed face (CP936 name as the probe gave it); loads metrics.
  TPDFFont(std::string face, uint8_t style, bool unicode, bool symbolic, bool embed,
           int trueTypeNumber);
  ~TPDFFont() override;

  bool IsStandard() const { return standard_; }
  bool IsUnicode() const { return unicode_; }
  int StandardIndex() const { return standardIndex_; }
  const std::string& Face() const { return face_; }
  uint8_t Style() const { return style_; }
  bool Embed() const { return embed_; }
  bool FixedPitch() const { return metrics_.fixedPitch; }

  // Ascent in 1/1000 em: the standard table value or the face's.
  int Ascent() const;
  // Descent below the baseline in 1/1000 em (positive): the standard font's or the face's.
  int Descent() const;
  // Width of a single-byte code in 1/1000 em.
  int Width(uint8_t code) const;
  // Records the bytes of shown single-byte text (TrueType fonts only).
  void MarkUsed(std::string_view bytes);
  int FirstUsed() const { return firstUsed_; }
  int LastUsed() const { return lastUsed_; }
  bool CodeUsed(uint8_t code) const { return usedCodes_[code]; }

  bool Used() const { return used_; }
  void SetUsed() { used_ = true; }

  // The Unicode font's data (nullptr for the other sorts).
  TTTFData* Data() { return data_.get(); }

  // The /BaseFont and /FontName value (without the slash): the subset tag while a subset is
  // written, then the face's PostScript name.
  std::string BaseName() const;

  // Writes the font's objects when it was used.
  void Save(TPDFDocument& doc);

 private:
  void SaveStandard(TPDFDocument& doc);
  void SaveTrueType(TPDFDocument& doc);
  void SaveUnicode(TPDFDocument& doc);
  int WriteDescriptor(TPDFDocument& doc, int fontFile);
  int WriteFontFile(TPDFDocument& doc, const std::string& program);

  bool standard_ = false;
  int standardIndex_ = 0;
  bool unicode_ = false;
  bool symbolic_ = false;
  bool embed_ = true;
  std::string face_;
  uint8_t style_ = 0;
  FaceMetrics metrics_;
  std::array<bool, 256> usedCodes_{};
  int firstUsed_ = 255, lastUsed_ = 0;
  bool used_ = false;
  std::unique_ptr<TTTFData> data_;
  std::string subsetTag_;  // set while the font is written with a subset program
};

class TPDFFonts final : public TPDFFontListBase {
 public:
  explicit TPDFFonts(TPDFDocument& owner) : owner_(owner) {}
  // The font for a face (CP936), style (bold and italic count) and kind, made on first use.
  // A face that is not installed falls back to Helvetica (single-byte) or, for Unicode text,
  // to Arial, then the Chinese face, then any installed TrueType face; with none at all it
  // raises TPDFException.
  TPDFFont& GetFont(std::string_view face, uint8_t style, bool unicode);
  // The Unicode font that shows a character of text asked in `primary`: `primary` when its
  // face has the character, else the font of an installed face that has it (found through
  // fontconfig, once per character). Raises TPDFException naming the character when no
  // installed face has it: text must never vanish in silence.
  TPDFFont& UnicodeFontFor(TPDFFont& primary, char16_t ch);
  int Count() const { return static_cast<int>(fonts_.size()); }
  TPDFFont& Item(int index) { return *fonts_.at(static_cast<size_t>(index)); }
  void Clear() override {
    covering_.clear();
    fonts_.clear();
  }
  void SaveAll() override;

 private:
  TPDFFont& GetFont(std::string_view face, uint8_t style, bool unicode, int fallback);
  TPDFFont* FindTrueType(const std::string& upper, uint8_t style, bool unicode);

  TPDFDocument& owner_;
  std::vector<std::unique_ptr<TPDFFont>> fonts_;
  std::map<std::pair<const TPDFFont*, char16_t>, TPDFFont*> covering_;
};

}  // namespace folioset
