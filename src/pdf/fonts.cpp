/*
 * Keeps the fonts a PDF document uses and writes their objects. TPDFFonts::GetFont turns a face
 * name and style into one shared TPDFFont, which is a standard font, a simple TrueType font with
 * single-byte codes, or a Unicode Type0 font; each is created once and then found again.
 * UnicodeFontFor finds a substitute font for a character the primary face lacks. SaveAll asks
 * every font to save, and only fonts flagged as used write objects, with subset tags and embedded
 * programs built from the codes MarkUsed recorded or from the Unicode data's widths.
 */
#include "pdf/fonts.h"

#include <algorithm>
#include <cstdio>

#include "common/ascii.h"
#include "common/text.h"
#include "pdf/font_probe.h"
#include "pdf/pdf_deflate.h"
#include "pdf/pdf_stream.h"
#include "pdf/stdfont_widths.h"
#include "pdf/truetype_ansi_subset.h"

namespace folioset {
namespace {

// An indirect reference to object n, written as "12 0 R".
std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// A PDF name's bytes: regular characters as they are, every other byte as #XX (a blank as
// #20, and the bytes of a Chinese face name too).
std::string nameBytes(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // For example "Arial Bold" becomes "Arial#20Bold", and each byte of a two-byte CP936 character
  // becomes its own #XX.
  for (unsigned char c : s) {
    if (c < 0x21 || c > 0x7E ||
        std::string_view("()<>[]{}/%#").find(char(c)) != std::string_view::npos) {
      out += '#';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

// The configured Chinese face the Unicode fallback turns to when Arial is missing.
const std::string& chineseFace() {
  // Converted to the callers' code page once, because face names are compared in that form.
  static const std::string face = common::utf8ToAnsi("宋体");
  return face;
}

}  // namespace

TPDFFonts& TPDFDocument::Fonts() {
  // Created on first use, so a document that never asks for a font never builds the collection.
  if (!fonts_) fonts_ = std::make_unique<TPDFFonts>(*this);
  return static_cast<TPDFFonts&>(*fonts_);
}

// ---- TPDFFont ----

TPDFFont::TPDFFont(int standardIndex) : standard_(true), standardIndex_(standardIndex) {
  // Standard fonts take F plus their index, for example F5; TrueType ones take TT plus a count, so
  // the names of the two kinds cannot collide.
  resourceName_ = "F" + std::to_string(standardIndex);
  face_ = kStandardFontNames[standardIndex];
}

TPDFFont::TPDFFont(std::string face, uint8_t style, bool unicode, bool symbolic, bool embed,
                   int trueTypeNumber)
    : unicode_(unicode), symbolic_(symbolic), embed_(embed), face_(std::move(face)), style_(style) {
  resourceName_ = "TT" + std::to_string(trueTypeNumber);
  // Metrics at an em of 1000, read once; the Unicode kind keeps the face for its data.
  auto opened = SelectFont(face_, style_ & 1, style_ & 2);
  metrics_ = MeasureFace(*opened);
  // A simple TrueType font keeps only the metrics; its opened face is released when this
  // constructor returns, and its subset is built from the face name at save time.
  if (unicode_) data_ = std::make_unique<TTTFData>(std::move(opened), style_, embed_, face_);
}

TPDFFont::~TPDFFont() = default;

int TPDFFont::Descent() const {
  // The descenders of the standard fonts' metrics: Helvetica, Times, Courier, Symbol and
  // ZapfDingbats families.
  static constexpr int kStandardDescents[14] = {207, 207, 207, 207, 217, 217, 217,
                                                217, 157, 157, 157, 157, 0,   0};
  // Indexes 0 to 13 follow the order GetFont assigns: four styles each of Helvetica, Times and
  // Courier, then Symbol and ZapfDingbats.
  return standard_ ? kStandardDescents[standardIndex_] : metrics_.descent;
}

int TPDFFont::Ascent() const {
  return standard_ ? kStandardFontAscents[standardIndex_] : metrics_.ascent;
}

int TPDFFont::Width(uint8_t code) const {
  return standard_ ? kStandardFontWidths[standardIndex_][code] : metrics_.ansiWidths[code];
}

void TPDFFont::MarkUsed(std::string_view bytes) {
  // Only simple TrueType fonts need a code list; standard fonts write a fixed range, and Unicode
  // ones take their widths and subset from their data.
  if (standard_ || unicode_) return;
  for (unsigned char c : bytes) {
    usedCodes_[c] = true;
    // Save reads firstUsed_ > lastUsed_ as nothing shown.
    firstUsed_ = std::min<int>(firstUsed_, c);
    lastUsed_ = std::max<int>(lastUsed_, c);
  }
}

std::string TPDFFont::BaseName() const {
  if (standard_) return kStandardFontNames[standardIndex_];
  // The face's PostScript name reads in every viewer; a face without one keeps its own name
  // with every byte outside a name's letters as #XX.
  std::string name;
  if (!metrics_.postScriptName.empty()) {
    name = metrics_.postScriptName;
    // The suffix is added only when the PostScript name does not already say it: ArialMT in bold
    // becomes ArialMT,Bold, while Arial-BoldMT stays as it is.
    if ((style_ & 1) && name.find("Bold") == std::string::npos) name += ",Bold";
    if ((style_ & 2) && name.find("Italic") == std::string::npos) name += ",Italic";
  } else {
    name = nameBytes(face_);
    if (style_ & 1) name += "#20Bold";
    if (style_ & 2) name += "#20Italic";
  }
  // With a subset tag the name reads, for example, ABCDEF+ArialMT,Bold.
  return subsetTag_.empty() ? name : subsetTag_ + "+" + name;
}

namespace {

// Six capitals naming a subset: the same glyphs of the same face give the same tag, so a
// file comes out the same each time it is written.
std::string SubsetTag(std::string_view face, std::string_view used) {
  // Hashes the face name and then the used bytes one byte at a time (xor, then multiply), so a
  // change in either gives another tag.
  uint64_t h = 1469598103934665603ull;
  for (std::string_view part : {face, used})
    for (unsigned char c : part) h = (h ^ c) * 1099511628211ull;
  std::string tag(6, 'A');
  // Each letter is the next base-26 digit of the hash, lowest digit first.
  for (char& c : tag) {
    c = char('A' + h % 26);
    h /= 26;
  }
  return tag;
}

}  // namespace

void TPDFFont::Save(TPDFDocument& doc) {
  if (!used_) return;
  // Cleared first, so a font saved without embedding writes no tag left over from an earlier save.
  subsetTag_.clear();
  if (standard_) {
    SaveStandard(doc);
  } else if (unicode_) {
    // A face from a temporary file is embedded whole, not subset, and so gets no tag; for Unicode
    // fonts the /W text stands for the glyphs used.
    if (embed_ && common::asciiUpper(face_).find(".TMP") == std::string::npos)
      subsetTag_ = SubsetTag(face_, data_->GetWidths());
    SaveUnicode(doc);
  } else {
    // The 256 used flags, taken as raw bytes, identify the subset.
    if (embed_ && firstUsed_ <= lastUsed_)
      subsetTag_ = SubsetTag(face_,
                             std::string_view(reinterpret_cast<const char*>(usedCodes_.data()),
                                              usedCodes_.size()));
    SaveTrueType(doc);
  }
}

void TPDFFont::SaveStandard(TPDFDocument& doc) {
  doc.StartObject(objectNumber_);
  doc.WriteLine("/Type /Font");
  doc.WriteLine("/Subtype /Type1");
  doc.WriteLine("/BaseFont /" + BaseName());
  // Indexes 12 and 13, Symbol and ZapfDingbats, keep their built-in encoding.
  if (standardIndex_ <= 11) doc.WriteLine("/Encoding /WinAnsiEncoding");
  doc.WriteLine("/FirstChar 32");
  doc.WriteLine("/LastChar 255");
  doc.CloseDictionary();
  doc.EndObject();
}

int TPDFFont::WriteFontFile(TPDFDocument& doc, const std::string& program) {
  std::string packed = DeflateBytes(program, TCompressionLevel::clMax);
  int number = 0;
  doc.StartObject(number);
  // Length is the deflated size written, and Length1 is the program's size before deflation.
  doc.WriteLine("/Filter /FlateDecode /Length " + std::to_string(packed.size()) + " /Length1 " +
                std::to_string(program.size()));
  doc.CloseDictionary();
  doc.BeginStream();
  doc.EncryptStream(packed, number);
  doc.WriteBytes(packed);
  doc.WriteLine("");
  doc.EndStream();
  doc.EndObject();
  return number;
}

int TPDFFont::WriteDescriptor(TPDFDocument& doc, int fontFile) {
  int number = 0;
  doc.StartObject(number);
  doc.WriteLine("/Type /FontDescriptor");
  doc.WriteLine("/Ascent " + std::to_string(metrics_.otmAscent));
  doc.WriteLine("/CapHeight 666");
  doc.WriteLine("/Descent " + std::to_string(metrics_.otmDescent));
  doc.WriteLine("/Flags 32");
  doc.WriteLine("/FontBBox [" + std::to_string(metrics_.fontBox[0]) + " " +
                std::to_string(metrics_.fontBox[1]) + " " + std::to_string(metrics_.fontBox[2]) +
                " " + std::to_string(metrics_.fontBox[3]) + "]");
  doc.WriteLine("/FontName /" + BaseName());
  doc.WriteLine("/ItalicAngle " + PdfNumberText(metrics_.italicAngle));
  doc.WriteLine("/StemV 87");
  // fontFile stays 0 for a face that is not embedded, and the descriptor then names no program.
  if (fontFile > 0) doc.WriteLine("/FontFile2 " + ref(fontFile));
  doc.CloseDictionary();
  doc.EndObject();
  return number;
}

void TPDFFont::SaveTrueType(TPDFDocument& doc) {
  int first = firstUsed_, last = lastUsed_;
  // A font activated but never shown still writes a valid one-entry range at code 32.
  if (first > last) first = last = 32;  // activated, nothing shown
  int fontFile = 0;
  if (embed_ && firstUsed_ <= lastUsed_) {
    std::vector<uint16_t> codes;
    for (int c = firstUsed_; c <= lastUsed_; ++c)
      if (usedCodes_[size_t(c)]) codes.push_back(WinAnsiToUnicode(uint8_t(c)));
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    TMemoryStream program;
    WriteAnsiFontSubset(face_, style_, program, codes);
    fontFile = WriteFontFile(doc, program.Bytes());
  }
  std::string widths;
  for (int c = first; c <= last; ++c) {
    // Codes inside the range that were never shown get width 0; a line break follows each code
    // divisible by 16, which keeps the lines short.
    widths += usedCodes_[size_t(c)] ? std::to_string(Width(uint8_t(c))) + " " : "0 ";
    if (c % 16 == 0) widths += "\r\n";
  }
  // The font file and descriptor are written before the font dictionary, which refers to their
  // object numbers.
  const int descriptor = WriteDescriptor(doc, fontFile);
  doc.StartObject(objectNumber_);
  doc.WriteLine("/Type /Font");
  doc.WriteLine("/Subtype /TrueType");
  doc.WriteLine("/BaseFont /" + BaseName());
  doc.WriteLine("/FirstChar " + std::to_string(first));
  doc.WriteLine("/LastChar " + std::to_string(last));
  // Only a Wingdings face is marked symbolic, which GetFont decides from the name.
  doc.WriteLine(symbolic_ ? "/Encoding /MacRomanEncoding" : "/Encoding /WinAnsiEncoding");
  doc.WriteLine("/FontDescriptor " + ref(descriptor));
  doc.WriteLine("/Widths [" + widths + "]");
  doc.CloseDictionary();
  doc.EndObject();
}

void TPDFFont::SaveUnicode(TPDFDocument& doc) {
  int fontFile = 0;
  if (embed_) {
    // A face loaded from a temporary file goes in whole; any other face as a subset.
    const std::string program = common::asciiUpper(face_).find(".TMP") != std::string::npos
                                    ? data_->Font().wholeFile()
                                    : data_->SubsetProgram();
    fontFile = WriteFontFile(doc, program);
  }
  const int descriptor = WriteDescriptor(doc, fontFile);

  int descendant = 0;
  doc.StartObject(descendant);
  doc.WriteLine("/Type /Font");
  doc.WriteLine("/BaseFont /" + BaseName());
  doc.WriteLine("/Subtype /CIDFontType2");
  // With Identity ordering the CIDs are glyph indexes, and the Type0 font below passes two-byte
  // codes through unchanged with Identity-H.
  doc.WriteLine("/CIDSystemInfo <</Ordering(Identity)/Registry(Adobe)/Supplement 0>>");
  // Glyphs missing from /W take a width of 1000.
  doc.WriteLine("/DW 1000");
  doc.WriteLine("/W" + data_->GetWidths());
  doc.WriteLine("/FontDescriptor " + ref(descriptor));
  doc.CloseDictionary();
  doc.EndObject();

  // The ToUnicode CMap maps glyph codes back to text so that viewers can copy and search it.
  std::string cmap = DeflateBytes(data_->ToUnicodeText(resourceName_),
                                  TCompressionLevel::clDefault);
  int toUnicode = 0;
  doc.StartObject(toUnicode);
  doc.WriteLine("/Filter /FlateDecode /Length " + std::to_string(cmap.size()));
  doc.CloseDictionary();
  doc.BeginStream();
  doc.EncryptStream(cmap, toUnicode);
  doc.WriteBytes(cmap);
  doc.WriteLine("");
  doc.EndStream();
  doc.EndObject();

  // The Type0 font is written last, under the number the font already had, because it refers to
  // the descendant and ToUnicode objects written above.
  doc.StartObject(objectNumber_);
  doc.WriteLine("/Type /Font");
  doc.WriteLine("/Subtype /Type0");
  doc.WriteLine("/BaseFont /" + BaseName());
  doc.WriteLine("/Encoding /Identity-H");
  doc.WriteLine("/DescendantFonts [" + ref(descendant) + "]");
  doc.WriteLine("/ToUnicode " + ref(toUnicode));
  doc.CloseDictionary();
  doc.EndObject();
}

// ---- TPDFFonts ----

TPDFFont* TPDFFonts::FindTrueType(const std::string& upperFace, uint8_t style, bool unicode) {
  // upperFace must already be upper case; a match needs the same kind (Unicode or not) and the
  // same style, and standard fonts never match.
  for (auto& f : fonts_)
    if (!f->IsStandard() && f->IsUnicode() == unicode && f->Style() == style &&
        common::asciiUpper(f->Face()) == upperFace)
      return f.get();
  return nullptr;
}

TPDFFont& TPDFFonts::GetFont(std::string_view face, uint8_t style, bool unicode) {
  return GetFont(face, style, unicode, 0);
}

TPDFFont& TPDFFonts::GetFont(std::string_view face, uint8_t style, bool unicode, int fallback) {
  style &= 3;  // underline and strike-out never choose a font
  const std::string u = common::asciiUpper(face);
  if (!unicode) {
    int index = -1;
    // A standard family's index is its base plus the style, so Times bold italic is 4 + 3 = 7;
    // Symbol and ZapfDingbats have one index whatever the style.
    if (u == "HELVETICA")
      index = 0 + style;
    else if (u == "TIMES")
      index = 4 + style;
    else if (u == "COURIER")
      index = 8 + style;
    else if (u == "SYMBOL")
      index = 12;
    else if (u == "ZAPFDINGBATS")
      index = 13;
    if (index >= 0) {
      for (auto& f : fonts_)
        if (f->IsStandard() && f->StandardIndex() == index) return *f;
      fonts_.push_back(std::make_unique<TPDFFont>(index));
      return *fonts_.back();
    }
    // The common Windows faces become standard fonts only when the document asks for emulation.
    if (owner_.EmulateStandardFont()) {
      if (u == "ARIAL") return GetFont("Helvetica", style, false, fallback);
      if (u == "TIMES NEW ROMAN") return GetFont("Times", style, false, fallback);
      if (u == "COURIER NEW") return GetFont("Courier", style, false, fallback);
    }
  }
  // A font created earlier under this name and style is reused before any installed face is
  // probed.
  if (TPDFFont* f = FindTrueType(u, style, unicode)) return *f;

  std::string name(face);
  int found = style;
  // FindTrueTypeFace may relax the style and respell the name; found then holds the style actually
  // installed.
  if (!FindTrueTypeFace(name, found)) {
    // Simple text falls back to Helvetica.
    if (!unicode) return GetFont("Helvetica", style, false, 0);
    // Unicode text needs a TrueType face: Arial, then the Chinese face, then a face for the
    // default character set, then any installed one. Each step is tried once.
    for (int next = fallback + 1; next <= 4; ++next) {
      std::string candidate;
      if (next == 1)
        candidate = "Arial";
      else if (next == 2)
        candidate = chineseFace();
      else if (next == 3)
        candidate = FaceForCharset(1);
      else if (auto any = ListTrueTypeFaces({}); !any.empty())
        candidate = common::utf8ToAnsi(any.front().family);
      if (!candidate.empty()) return GetFont(candidate, style, true, next);
    }
    throw TPDFException("No TrueType font is installed");
  }
  // When the style was relaxed, a font already made for the installed style is reused rather than
  // made a second time.
  if (found != style)
    if (TPDFFont* f = FindTrueType(u, uint8_t(found), unicode)) return *f;

  bool embed = true;
  for (const auto& n : owner_.NonEmbeddedFont())
    if (common::asciiUpper(n) == u) embed = false;
  // Counts the TrueType fonts so far plus one, so with two already made this one becomes TT3.
  int trueTypeCount = 1;
  for (auto& f : fonts_) trueTypeCount += f->IsStandard() ? 0 : 1;
  fonts_.push_back(std::make_unique<TPDFFont>(name, uint8_t(found), unicode, u == "WINGDINGS",
                                              embed, trueTypeCount));
  return *fonts_.back();
}

TPDFFont& TPDFFonts::UnicodeFontFor(TPDFFont& primary, char16_t ch) {
  // A primary font whose own data has the character needs no substitute.
  if (TTTFData* data = primary.Data(); data && data->HasChar(ch)) return primary;
  const auto key = std::make_pair(static_cast<const TPDFFont*>(&primary), ch);
  // Substitutes are cached per primary font and character; only successes are cached, so a missing
  // character throws again on each request.
  if (auto it = covering_.find(key); it != covering_.end()) return *it->second;
  const std::string family = FamilyCovering(ch);
  TPDFFont* found = nullptr;
  if (!family.empty()) {
    TPDFFont& font = GetFont(common::utf8ToAnsi(family), primary.Style(), true);
    // The family covers the character, but the face chosen for the primary's style may not, so
    // that face is checked again.
    if (font.Data() && font.Data()->HasChar(ch)) found = &font;
  }
  if (!found) {
    char code[8];
    std::snprintf(code, sizeof code, "%04X", unsigned(ch));
    throw TPDFException("No installed font has the character \"" +
                        common::utf16ToUtf8(std::u16string(1, ch)) + "\" (U+" + code +
                        ") that the face " + common::ansiToUtf8(primary.Face()) + " lacks");
  }
  covering_.emplace(key, found);
  return *found;
}

void TPDFFonts::SaveAll() {
  // Each font decides for itself whether it was used, and unused ones write nothing.
  for (auto& f : fonts_) f->Save(owner_);
}

}  // namespace folioset
