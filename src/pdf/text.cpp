// Text drawing and measurement of TPDFPage: single lines of text, each run of characters
// shown with the font kind that can draw it (a single-byte font for the WinAnsi repertoire,
// the Unicode TrueType font for everything else), widths, decorations and address links.
#include <cmath>

#include "common/ascii.h"
#include "pdf/fonts.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "pdf/text_codepage.h"

namespace folioset {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::string N(double v) { return PdfNumberText(v); }
double radians(double degrees) { return degrees * kPi / 180.0; }

// The code pages for which ExtTextOut merges the advance of a lead byte of 0x81 or more with its
// trail byte.
bool isDoubleByteCodePage(int cp) {
  return cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1361;
}

}  // namespace

// Only a change of face, style or size forces a new Tf; the charset is resolved on every call and
// affects only how later text is converted.
void TPDFPage::SelectFont(std::string_view face, TFontStyles style, int charset, double size) {
  if (face != fontFace_ || style != fontStyle_ || size != fontSize_) {
    fontFace_ = std::string(face);
    fontStyle_ = style;
    fontSize_ = size;
    fontMustActivate_ = true;
    currentFontUnicode_ = false;
  }
  charset_ = ResolveCharset(charset);
}

// Converts page units to text-space units by dividing by scale_; Tc is emitted only when the value
// changes.
void TPDFPage::SetCharacterSpacing(double c) { SetTextSpaceCharSpacing(c / scale_); }

void TPDFPage::SetTextSpaceCharSpacing(double c) {
  if (c == charSpacing_) return;
  BeginText();
  AddLine(N(c) + " Tc");
  charSpacing_ = c;
}

void TPDFPage::SetWordSpacing(double w) {
  const double v = w / scale_;
  if (v == wordSpacing_) return;
  BeginText();
  AddLine(N(v) + " Tw");
  wordSpacing_ = v;
}

void TPDFPage::SetHorizontalScaling(double percent) {
  if (percent == horizontalScaling_) return;
  BeginText();
  AddLine(N(percent) + " Tz");
  horizontalScaling_ = percent;
}

// ---- Fonts ----

TPDFFont& TPDFPage::ActivateFont(bool unicode) {
  // The active font is reused only when no activation is pending, it has the requested kind, and
  // it is not a face standing in for a missing character; otherwise the selection's font comes
  // from the document's font collection.
  if (!fontMustActivate_ && currentFont_ && currentFontUnicode_ == unicode && !currentFontStandIn_)
    return *static_cast<TPDFFont*>(currentFont_);
  return ActivateFont(owner_.Fonts().GetFont(fontFace_, fontStyle_, unicode), unicode, false);
}

TPDFFont& TPDFPage::ActivateFont(TPDFFont& font, bool unicode, bool standIn) {
  if (!fontMustActivate_ && currentFont_ == &font) return font;
  BeginText();
  SetTextUsed();
  AddFont(&font);
  // Size 1 in Tf because PlaceText builds the font size into the text matrix.
  AddLine("/" + font.ResourceName() + " 1 Tf");
  font.SetUsed();
  fontMustActivate_ = false;
  currentFont_ = &font;
  currentFontUnicode_ = unicode;
  currentFontStandIn_ = standIn;
  fontDepth_ = saveDepth_;
  return font;
}

// Chooses like ActivateFont but writes nothing, so widths can be measured without opening a text
// object.
TPDFFont& TPDFPage::MeasureFont(bool unicode) {
  if (!fontMustActivate_ && currentFont_ && currentFontUnicode_ == unicode && !currentFontStandIn_)
    return *static_cast<TPDFFont*>(currentFont_);
  return owner_.Fonts().GetFont(fontFace_, fontStyle_, unicode);
}

void TPDFPage::SelectedFontMetrics(int& ascent, int& descent) {
  TPDFFont& font = owner_.Fonts().GetFont(fontFace_, fontStyle_, false);
  ascent = font.Ascent();
  descent = font.Descent();
}

double TPDFPage::TextAscent() {
  // With baseline_ set, y is already the baseline; otherwise an ascent of 728 at size 10 gives a
  // shift of 7.28.
  if (baseline_) return 0;
  // The selection's single-byte font, whichever font showed the last character: a face that
  // stands in for missing characters (or a missing selection) has its own ascent, and would
  // move every line that follows one ending in it.
  TPDFFont& font = (!fontMustActivate_ && currentFont_ && !currentFontUnicode_)
                       ? *static_cast<TPDFFont*>(currentFont_)
                       : owner_.Fonts().GetFont(fontFace_, fontStyle_, false);
  return font.Ascent() * fontSize_ / 1000.0;
}

std::u16string TPDFPage::ToUnicode(std::string_view text) const {
  std::u16string wide = CodePageToUtf16(text, CharsetCodePage(charset_));
  if (wide.empty()) throw TPDFException("Cannot convert text to unicode");
  return wide;
}

// ---- Placing and showing ----

void TPDFPage::PlaceText(double x, double y, double angle, double ascent) {
  double px = ToPdfX(x), py = ToPdfY(y);
  const double t = radians(angle);
  // Angle 0 avoids sine and cosine rounding; at 90 degrees c is 0 and s is 1, so the origin moves
  // by the ascent along x and the matrix reads 0 size -size 0.
  const double c = angle == 0 ? 1 : std::cos(t), s = angle == 0 ? 0 : std::sin(t);
  // Moves the origin from the given top of the line down to the baseline along the rotated
  // vertical axis.
  px += ascent * s;
  py -= ascent * c;
  BeginText();
  const double size = fontSize_;
  AddLine(N(c * size) + " " + N(s * size) + " " + N(-s * size) + " " + N(c * size) + " " + N(px) +
          " " + N(py) + " Tm");
  // Decorate starts its bars from this baseline origin and angle.
  textX_ = px;
  textY_ = py;
  textAngle_ = angle;
}

void TPDFPage::WriteRun(bool unicode, const std::string& run) {
  if (run.empty()) return;
  if (unicode) {
    AddLine("<" + run + "> Tj");
  } else {
    static_cast<TPDFFont*>(currentFont_)->MarkUsed(run);
    AddLine("(" + PdfEscapeString(run) + ") Tj");
  }
}

void TPDFPage::ShowAnsi(std::string_view text) {
  std::string bytes(text);
  for (auto& b : bytes)
    if (static_cast<unsigned char>(b) < 32) b = ' ';
  SetTextUsed();
  // Any charset other than 0 is converted to UTF-16 and shown through the mixed-font path.
  if (charset_ != 0) {
    ShowUnicode(ToUnicode(bytes));
    return;
  }
  TPDFFont& font = ActivateFont(false);
  // Only non-standard fonts turn byte 160 into a plain space; standard fonts keep it.
  if (!font.IsStandard())
    for (auto& b : bytes)
      if (static_cast<unsigned char>(b) == 160) b = ' ';
  font.MarkUsed(bytes);
  AddLine("(" + PdfEscapeString(bytes) + ") Tj");
  if (fontStyle_ & (fsUnderline | fsStrikeOut)) Decorate(AnsiWidthPdf(bytes));
}

void TPDFPage::ShowUnicode(std::u16string_view text) {
  if (text.empty()) return;
  std::u16string t(text);
  for (auto& c : t)
    if (c == 0xA0) c = u' ';
  SetTextUsed();
  // A character the face lacks goes in the font of a face that has it, never as a blank.
  TPDFFont* primary = nullptr;
  auto fontFor = [&](char16_t ch, bool unicode) -> TPDFFont& {
    if (!unicode) return ActivateFont(false);
    if (!primary) primary = &MeasureFont(true);
    TPDFFont& font = owner_.Fonts().UnicodeFontFor(*primary, ch);
    return ActivateFont(font, true, &font != primary);
  };
  // Activating the first character's font here keeps the loop from splitting off an empty run at
  // index 0.
  bool kind = !IsWinAnsiChar(t[0]);
  fontFor(t[0], kind);
  std::string run;
  double sum = 0;
  int spaces = 0, counted = 0;
  const size_t n = t.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t ch = t[i];
    const bool unicode = !IsWinAnsiChar(ch);
    // A run also ends when a Unicode character needs another face; testing unicode first keeps
    // primary from being read before a Unicode character has set it.
    if (unicode != kind ||
        (unicode && currentFont_ != &owner_.Fonts().UnicodeFontFor(*primary, ch))) {
      WriteRun(kind, run);
      run.clear();
      kind = unicode;
      fontFor(ch, kind);
    }
    TPDFFont& font = *static_cast<TPDFFont*>(currentFont_);
    int width = 0;
    if (!unicode) {
      const uint8_t b = UnicodeToWinAnsi(ch);
      run += char(b);
      width = font.Width(b);
      // Only single-byte code 32 counts for word spacing, and a trailing space does not: "a b"
      // gives 1 space and 3 counted characters.
      if (ch == u' ' && i + 1 < n) ++spaces;
    } else if (TTTFData* data = font.Data()) {
      run += WordToHex(data->CharGlyph(ch));
      width = data->CharWidth(ch);
    }
    sum += width;
    // A zero-width last character adds no character spacing.
    if (width != 0 || i + 1 < n) ++counted;
  }
  WriteRun(kind, run);
  if (fontStyle_ & (fsUnderline | fsStrikeOut)) Decorate(SpacedWidth(sum, spaces, counted));
}

// ---- Widths ----

double TPDFPage::SpacedWidth(double sum, int spaces, int counted) const {
  // Sum 2500 at size 10 is 25, or 12.5 at 50 percent scaling. One space at word spacing 2 adds 2,
  // and three characters at character spacing 0.5 add 1.5, for 16. Negative spacings add nothing.
  double w = sum * fontSize_ / 1000.0;
  if (horizontalScaling_ != 100) w = w * horizontalScaling_ / 100.0;
  if (wordSpacing_ > 0) w += spaces * wordSpacing_;
  if (charSpacing_ > 0) w += counted * charSpacing_;
  return w;
}

double TPDFPage::AnsiWidthPdf(std::string_view text) {
  // Zero or negative horizontal scaling measures as 0.
  if (horizontalScaling_ <= 0 || text.empty()) return 0;
  if (charset_ != 0) return UnicodeWidthPdf(ToUnicode(text));
  TPDFFont& font = MeasureFont(false);
  double sum = 0;
  int spaces = 0, counted = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    const int w = font.Width(b);
    sum += w;
    if (b == ' ' && i + 1 < text.size()) ++spaces;
    if (w != 0 || i + 1 < text.size()) ++counted;
  }
  return SpacedWidth(sum, spaces, counted);
}

double TPDFPage::UnicodeWidthPdf(std::u16string_view text) {
  if (horizontalScaling_ <= 0 || text.empty()) return 0;
  // Each kind's font is resolved on its first character; a character whose face has no data
  // measures 0.
  TPDFFont* single = nullptr;
  TPDFFont* unicode = nullptr;
  double sum = 0;
  int spaces = 0, counted = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    int w = 0;
    if (IsWinAnsiChar(ch)) {
      if (!single) single = &MeasureFont(false);
      w = single->Width(UnicodeToWinAnsi(ch));
      if (ch == u' ' && i + 1 < text.size()) ++spaces;
    } else {
      if (!unicode) unicode = &MeasureFont(true);
      if (TTTFData* data = owner_.Fonts().UnicodeFontFor(*unicode, ch).Data())
        w = data->CharWidth(ch);
    }
    sum += w;
    if (w != 0 || i + 1 < text.size()) ++counted;
  }
  return SpacedWidth(sum, spaces, counted);
}

double TPDFPage::TextWidth(std::string_view text) { return AnsiWidthPdf(text) * scale_; }

double TPDFPage::UnicodeTextWidth(std::u16string_view text) {
  return UnicodeWidthPdf(text) * scale_;
}

// ---- Decoration ----

void TPDFPage::Decorate(double width) {
  const double x = textX_, y = textY_, s = fontSize_;
  const double t = radians(textAngle_);
  const double sn = std::sin(t), cs = std::cos(t);
  // Rectangles and fills are path operators, which cannot appear inside a text object, so the text
  // object is closed first.
  EndText();
  auto bar = [&](double px, double py, double h) {
    // Unrotated bars are one re rectangle; rotated ones are a closed four-point path, each point
    // (u, v) rotated by the text angle around (px, py).
    if (textAngle_ == 0) {
      AddLine(N(px) + " " + N(py) + " " + N(width) + " " + N(h) + " re");
    } else {
      auto at = [&](double u, double v, const char* op) {
        AddLine(N(px + u * cs - v * sn) + " " + N(py + u * sn + v * cs) + " " + op);
      };
      at(0, 0, "m");
      at(width, 0, "l");
      at(width, h, "l");
      at(0, h, "l");
      at(0, 0, "l");
    }
    Fill();
  };
  if (fontStyle_ & fsUnderline) {
    // At size 12 the underline starts 0.6 below the baseline and its negative height extends it a
    // further 0.6 down.
    if (textAngle_ == 0)
      bar(x, y - 0.05 * s, -0.05 * s);
    else
      bar(x + 3 * sn, y - 3 * cs, -0.05 * s);
  }
  if (fontStyle_ & fsStrikeOut) {
    // At size 12 the strikeout spans 3 to 3.6 above the baseline.
    if (textAngle_ == 0)
      bar(x, y + s / 4, 0.05 * s);
    else
      bar(x - (s / 4) * sn, y + (s / 4) * cs, 0.05 * s);
  }
}

// ---- Links ----

void TPDFPage::MakeLinks(double x, double y, double ascent, std::string_view text,
                         std::u16string_view wide, std::span<const double> advances) {
  // The search runs on the bytes of 8-bit text, else on the low bytes of the characters.
  const bool eightBit = wide.empty();
  // Matching runs on a lower-cased copy, but URLs are cut from low, keeping their case; for UTF-16
  // text each character keeps its low byte, so indices match character positions.
  std::string low;
  if (eightBit) {
    low = std::string(text);
  } else {
    for (char16_t c : wide) low.push_back(char(c & 0xFF));
  }
  std::string lower = common::asciiLower(low);
  auto widthOf = [&](size_t from, size_t to) -> double {
    // Given advances are summed directly; otherwise the slice is measured with the current font.
    if (!advances.empty()) {
      double w = 0;
      for (size_t i = from; i < to && i < advances.size(); ++i) w += advances[i];
      return w;
    }
    if (eightBit) return TextWidth(text.substr(from, to - from));
    return UnicodeTextWidth(wide.substr(from, to - from));
  };
  // The box runs from y to this edge: y minus the font size with baseline_, otherwise y plus the
  // ascent, both in page units.
  const double bottom = baseline_ ? y - fontSize_ * scale_ : y + ascent * scale_;
  for (const char* prefix : {"http://", "ftp://", "mailto:"}) {
    size_t pos = 0;
    while (pos < lower.size()) {
      const size_t p = lower.find(prefix, pos);
      if (p == std::string::npos) break;
      // A prefix counts only at the start or after a space. With advances or UTF-16 text the
      // search resumes after the next space from pos; otherwise it resumes one byte past the miss.
      if (p != 0 && lower[p - 1] != ' ') {
        if (!advances.empty() || !eightBit) {
          const size_t space = lower.find(' ', pos);
          if (space == std::string::npos) break;
          pos = space + 1;
        } else {
          pos = p + 1;
        }
        continue;
      }
      size_t end = lower.find(' ', p);
      if (end == std::string::npos) end = lower.size();
      const double left = x + widthOf(0, p);
      const double right = left + widthOf(p, end);
      TRect r;
      r.Left = static_cast<int>(left);
      r.Top = static_cast<int>(y);
      r.Right = static_cast<int>(right);
      r.Bottom = static_cast<int>(bottom);
      SetURL(r, std::string_view(low).substr(p, end - p));
      if (end >= lower.size()) break;
      pos = end;
    }
  }
}

// ---- The text operations ----

void TPDFPage::TextOut(double x, double y, double angle, std::string_view text) {
  if (text.empty()) return;
  const double ascent = TextAscent();
  PlaceText(x, y, angle, ascent);
  ShowAnsi(text);
  // Links are made only for unrotated text, and only when the document asks for them.
  if (angle == 0 && owner_.AutoCreateURL()) MakeLinks(x, y, ascent, text, {}, {});
}

void TPDFPage::UnicodeTextOut(double x, double y, double angle, std::u16string_view text) {
  if (text.empty()) return;
  const double ascent = TextAscent();
  PlaceText(x, y, angle, ascent);
  ShowUnicode(text);
  if (angle == 0 && owner_.AutoCreateURL()) MakeLinks(x, y, ascent, {}, text, {});
}

void TPDFPage::TextInRect(TRect rect, std::string_view text, int hAlign, int vAlign) {
  if (rect.Left > rect.Right) std::swap(rect.Left, rect.Right);
  if (rect.Top > rect.Bottom) std::swap(rect.Top, rect.Bottom);
  const double width = TextWidth(text);
  double x = rect.Left, y = rect.Top;
  // For Left 0, Right 100 and a width of 40, hAlign 1 gives x 30 and hAlign 2 gives 60; vAlign
  // works the same way, using the font size as the line height.
  if (hAlign == 1)
    x = (rect.Left + rect.Right - width) / 2;
  else if (hAlign == 2)
    x = rect.Right - width;
  if (vAlign == 1)
    y = rect.Top + (rect.Bottom - rect.Top - fontSize_) / 2;
  else if (vAlign == 2)
    y = rect.Bottom - fontSize_;
  TextOut(x, y, 0, text);
}

void TPDFPage::ExtTextOut(double x, double y, double angle, std::string_view text,
                          std::span<const double> advances) {
  if (advances.empty()) {
    TextOut(x, y, angle, text);
    return;
  }
  if (text.empty()) return;
  const double ascent = TextAscent();
  PlaceText(x, y, angle, ascent);
  if (charset_ != 0) {
    const std::u16string wide = ToUnicode(text);
    // Advances come one per byte; a double-byte character advances by both of its bytes.
    std::vector<double> perChar;
    const int cp = CharsetCodePage(charset_);
    // Lead byte 0x82, its trail byte and "a" with advances 5, 5, 6 give per-character advances 10
    // and 6.
    for (size_t i = 0; i < text.size(); ++i) {
      double adv = i < advances.size() ? advances[i] : 0;
      if (isDoubleByteCodePage(cp) && static_cast<uint8_t>(text[i]) >= 0x81 &&
          i + 1 < text.size()) {
        ++i;
        if (i < advances.size()) adv += advances[i];
      }
      perChar.push_back(adv);
    }
    // If merging did not yield one advance per converted character, the raw per-byte advances are
    // used instead.
    if (perChar.size() != wide.size()) perChar.assign(advances.begin(), advances.end());
    ShowAdvanced(wide, nullptr, 0, perChar);
    if (angle == 0 && owner_.AutoCreateURL()) MakeLinks(x, y, ascent, {}, wide, perChar);
    return;
  }
  std::string bytes(text);
  for (auto& b : bytes)
    if (static_cast<unsigned char>(b) < 32) b = ' ';
  // Scaling and spacing are reset so only the explicit Td moves decide where each byte lands.
  SetHorizontalScaling(100);
  SetWordSpacing(0);
  SetCharacterSpacing(0);
  TPDFFont& font = ActivateFont(false);
  SetTextUsed();
  if (!font.IsStandard())
    for (auto& b : bytes)
      if (static_cast<unsigned char>(b) == 160) b = ' ';
  font.MarkUsed(bytes);
  double total = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Td works in text space, which the text matrix scales by the font size, so the page-unit
    // advance is divided by scale_ and the size.
    const double adv = (i < advances.size() ? advances[i] : 0) / scale_ / fontSize_;
    AddLine("(" + PdfEscapeString(bytes.substr(i, 1)) + ") Tj " + N(adv) + " 0 Td");
    total += adv;
  }
  if (fontStyle_ & (fsUnderline | fsStrikeOut)) Decorate(total * fontSize_);
  if (angle == 0 && owner_.AutoCreateURL()) MakeLinks(x, y, ascent, bytes, {}, advances);
}

void TPDFPage::ExtUnicodeTextOut(double x, double y, double angle, std::u16string_view text,
                                 std::span<const double> advances) {
  if (advances.empty()) {
    UnicodeTextOut(x, y, angle, text);
    return;
  }
  if (text.empty()) return;
  const double ascent = TextAscent();
  PlaceText(x, y, angle, ascent);
  ShowAdvanced(text, nullptr, 0, advances);
  if (angle == 0 && owner_.AutoCreateURL()) MakeLinks(x, y, ascent, {}, text, advances);
}

void TPDFPage::GlyphTextOut(double x, double y, double angle, std::span<const uint16_t> glyphs,
                            std::span<const double> advances) {
  if (glyphs.empty()) return;
  const double ascent = TextAscent();
  PlaceText(x, y, angle, ascent);
  TPDFFont& font = ActivateFont(true);
  TTTFData* data = font.Data();
  // Glyph ids need a TrueType font with data; otherwise the call returns after placing the text,
  // drawing nothing.
  if (font.IsStandard() || !data) return;
  if (!advances.empty()) {
    ShowAdvanced({}, glyphs.data(), glyphs.size(), advances);
    return;
  }
  SetTextUsed();
  std::string hex;
  double sum = 0;
  int spaces = 0, counted = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    hex += WordToHex(glyphs[i]);
    if (TGlyphMapEntry* e = data->GlyphEntry(glyphs[i])) {
      e->Used = 1;
      sum += e->Width;
      // A glyph whose entry has code 32 counts as a space; glyphs with no entry add no width.
      if (e->Code == 32 && i + 1 < glyphs.size()) ++spaces;
      if (e->Width != 0 || i + 1 < glyphs.size()) ++counted;
    }
  }
  AddLine("<" + hex + "> Tj");
  if (fontStyle_ & (fsUnderline | fsStrikeOut)) Decorate(SpacedWidth(sum, spaces, counted));
}

// Runs of one font kind, each also ended by the first character whose advance differs from
// its natural width; the characters before it in the run are spread by character spacing.
void TPDFPage::ShowAdvanced(std::u16string_view text, const uint16_t* glyphs, size_t count,
                            std::span<const double> advances) {
  const bool glyphMode = glyphs != nullptr;
  const size_t n = glyphMode ? count : text.size();
  if (n == 0) return;
  std::u16string t(text);
  for (auto& c : t)
    if (c == 0xA0) c = u' ';
  SetWordSpacing(0);
  SetTextUsed();
  auto advanceAt = [&](size_t i) {
    return (i < advances.size() ? advances[i] : 0) / scale_ / fontSize_;
  };
  // Natural widths are compared after horizontal scaling, since that is how far a glyph moves.
  const double scaling = horizontalScaling_ != 100 ? horizontalScaling_ / 100.0 : 1.0;

  bool kind = glyphMode ? true : !IsWinAnsiChar(t[0]);
  ActivateFont(kind);
  std::string run;
  double runAdvance = 0, runNatural = 0, total = 0;
  int before = 0;
  auto flush = [&](bool last) {
    if (kind || run.empty()) {
      if (!run.empty()) AddLine("<" + run + "> Tj");
    } else {
      for (auto& b : run)
        if (static_cast<unsigned char>(b) < 32) b = ' ';
      WriteRun(false, run);
    }
    // Td moves from the start of the current line, which Tj leaves in place, so the next run
    // starts exactly runAdvance after this one; the last run needs no move.
    if (!last) AddLine(N(runAdvance) + " 0 Td");
    run.clear();
    runAdvance = runNatural = 0;
    before = 0;
  };
  for (size_t i = 0; i < n; ++i) {
    const bool unicode = glyphMode ? true : !IsWinAnsiChar(t[i]);
    if (unicode != kind) {
      if (!run.empty()) flush(false);
      kind = unicode;
      ActivateFont(kind);
    }
    TPDFFont& font = *static_cast<TPDFFont*>(currentFont_);
    int width = 0;
    if (glyphMode) {
      run += WordToHex(glyphs[i]);
      if (TTTFData* data = font.Data())
        if (TGlyphMapEntry* e = data->GlyphEntry(glyphs[i])) {
          e->Used = 1;
          width = e->Width;
        }
    } else if (!unicode) {
      const uint8_t b = UnicodeToWinAnsi(t[i]);
      run += char(b);
      width = font.Width(b);
    } else if (TTTFData* data = font.Data()) {
      run += WordToHex(data->CharGlyph(t[i]));
      width = data->CharWidth(t[i]);
    }
    const double natural = width / 1000.0 * scaling;
    const double advance = advanceAt(i);
    total += advance;
    // A character more than 0.1 off its natural width ends the run, and the gap from the
    // characters before it becomes Tc. With natural widths 0.5 and advances 0.55, 0.55 and 0.9, Tc
    // becomes (1.1 - 1.0) / 2 = 0.05 and the run advances 2.0.
    if (std::fabs(natural - advance) > 0.1) {
      if (before > 0) SetTextSpaceCharSpacing((runAdvance - runNatural) / before);
      runAdvance += advance;
      flush(i + 1 == n);
    } else {
      runAdvance += advance;
      runNatural += natural;
      ++before;
    }
  }
  if (!run.empty()) flush(true);
  // The decoration covers the sum of the requested advances, converted from text space by the font
  // size.
  if (fontStyle_ & (fsUnderline | fsStrikeOut)) Decorate(total * fontSize_);
}

}  // namespace folioset
