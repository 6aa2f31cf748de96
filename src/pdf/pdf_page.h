#pragma once
// TPDFPage: one page of a TPDFDocument. Drawing calls in page units (origin top-left,
// y downwards, 1/Resolution inch) become lines of PDF content operators; the page keeps the
// state that avoids redundant operators, records the fonts, images and link annotations it
// uses, and at the end writes its resources, content stream and page object.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_canvas.h"
#include "pdf/pdf_exception.h"
#include "pdf/pdf_utils.h"

namespace folioset {

class TPDFDocument;
class TPDFImage;
class TPDFFontBase;
class TPDFFont;
class TPDFPage;
class TPDFAction;

// A point in page units (the arcs return their first point).
struct TPDFPoint {
  double X = 0;
  double Y = 0;
};

// A link annotation or another annotation of a page (link code); owned by the page.
class TPDFCustomAnnotation {
 public:
  explicit TPDFCustomAnnotation(TPDFPage& owner) : Owner(owner) {}
  virtual ~TPDFCustomAnnotation() = default;
  virtual void Save(TPDFDocument& doc) = 0;
  TPDFPage& Owner;
  int ObjectNumber = 0;
};

// Font style set: only bold and italic choose a font.
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

class TPDFPage {
 public:
  // Takes the page object's number from the document.
  TPDFPage(TPDFDocument& owner, bool isForm);
  ~TPDFPage();
  TPDFPage(const TPDFPage&) = delete;
  TPDFPage& operator=(const TPDFPage&) = delete;

  TPDFDocument& Document() { return owner_; }
  int ObjectNumber() const { return objectNumber_; }
  bool IsForm() const { return isForm_; }

  // ---- Paths ----
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void Curveto(double x1, double y1, double x2, double y2, double x3, double y3);
  void Rectangle(double x1, double y1, double x2, double y2);
  void RoundRect(int x1, int y1, int x2, int y2, int w, int h);
  void Ellipse(double x1, double y1, double x2, double y2);
  TPDFPoint ArcAngles(double x1, double y1, double x2, double y2, double beginAngle,
                      double endAngle);
  TPDFPoint Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                double y4);
  void Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
  void ClosePath();
  void NewPath();
  void Stroke();
  void Fill();
  void EoFill();
  void FillAndStroke();
  void EoFillAndStroke();
  void Clip();

  // ---- Graphics state ----
  void GStateSave();
  void GStateRestore();
  void SetLineWidth(double w);
  void SetDash(std::string_view pattern);  // e.g. "[3 2] 0"
  void NoDash();
  void SetLineCap(int n);
  void SetLineJoin(int n);
  void SetGrayFill(double g);
  void SetGrayStroke(double g);
  void SetGray(double g);
  void SetRGBFill(double r, double g, double b);
  void SetRGBStroke(double r, double g, double b);
  void Concat(double a, double b, double c, double d, double e, double f);  // PDF units
  void Translate(double x, double y);                                       // PDF units
  void Rotate(double angle);  // degrees, counterclockwise
  // Sets graphics-state parameters the operators cannot, by an /ExtGState of the page's
  // resources, e.g. "/ca 0.5" (fill opacity) or "/BM /Multiply" (blend mode). Callers save
  // and restore the state around what it applies to.
  void SetGraphicsState(std::string_view entries);

  // ---- Images ----
  // Draws image `index` of the document with its top-left corner at (x, y), w x h page
  // units, rotated by angle degrees counterclockwise about its lower-left corner.
  void DrawImage(int index, double x, double y, double w, double h, double angle = 0);

  // ---- Page geometry ----
  int Width() const;   // page units
  int Height() const;  // page units
  int WidthPoints() const { return width_; }
  int HeightPoints() const { return height_; }
  void SetPageSize(int code);
  int PageSize() const { return sizeCode_; }
  void SetOrientation(int orientation);  // 0 portrait, 1 landscape
  int Orientation() const { return orientation_; }
  void SetRotation(int rotation);  // 0..3: 0, 90, 180, 270 degrees
  int Rotation() const { return rotation_; }
  double Scale() const { return scale_; }
  int Resolution() const { return resolution_; }

  // Unit conversions; every one marks the page in progress (size fixed from then on).
  double ToPdfX(double x);
  double ToPdfY(double y);
  double ToPdfLength(double l);
  double FromPdfX(double x);
  double FromPdfY(double y);

  // ---- Drawing canvas (called by the document) ----
  void CreateCanvas();
  void CloseCanvas();
  void DeleteCanvas();
  TPDFMetafileCanvas* Canvas() { return canvas_.get(); }

  // ---- Content and resources (for the text, link and metafile code) ----
  void AddLine(std::string line) { lines_.push_back(std::move(line)); }
  const std::vector<std::string>& Content() const { return lines_; }
  std::vector<std::string> TakeContent();
  // Ends an open text object ("ET"); every path or state operator calls it first.
  void EndText();
  // Opens a text object ("BT") when none is open.
  void BeginText();
  bool TextObjectOpen() const { return textOpen_; }
  void AddFont(TPDFFontBase* font);  // once, in activation order
  void AddAnnotation(std::unique_ptr<TPDFCustomAnnotation> annotation);
  const std::vector<std::unique_ptr<TPDFCustomAnnotation>>& Annotations() const {
    return annotations_;
  }
  void SetTextUsed() { textUsed_ = true; }
  // A link annotation with a URI action over a rectangle in page units.
  void SetURL(TRect rect, std::string_view url);
  // A link annotation that runs the action (registered with the document, which owns it).
  void SetLink(TRect rect, TPDFAction& action);
  int SaveDepth() const { return saveDepth_; }
  // The form XObject's matrix (form pages only).
  double FormMatrix[6] = {1, 0, 0, 1, 0, 0};

  // ---- Writing (called by the document) ----
  void WritePage();
  void WriteForm();

  // ===================================================================================
  // Text drawing and measurement: implemented by the text code (text*.cpp). That code
  // owns this section and may add members here.
  // ===================================================================================
  void SelectFont(std::string_view face, TFontStyles style, int charset, double size);
  void SetCharacterSpacing(double c);
  void SetWordSpacing(double w);
  void SetHorizontalScaling(double percent);
  void SetTextBaseline(bool on) { baseline_ = on; }
  void TextOut(double x, double y, double angle, std::string_view text);
  void UnicodeTextOut(double x, double y, double angle, std::u16string_view text);
  void TextInRect(TRect rect, std::string_view text, int hAlign, int vAlign);
  double TextWidth(std::string_view text);
  double UnicodeTextWidth(std::u16string_view text);
  // Ascent and descent (1/1000 em, both positive) of the selected face, as its single-byte
  // font has them; their sum is the character cell.
  void SelectedFontMetrics(int& ascent, int& descent);
  void ExtTextOut(double x, double y, double angle, std::string_view text,
                  std::span<const double> advances);
  void ExtUnicodeTextOut(double x, double y, double angle, std::u16string_view text,
                         std::span<const double> advances);
  void GlyphTextOut(double x, double y, double angle, std::span<const uint16_t> glyphs,
                    std::span<const double> advances);

 private:
  friend class TPDFDocument;
  // Text state (see the text code). Defaults as a new page sets them.
  std::string fontFace_ = "Helvetica";
  TFontStyles fontStyle_ = 0;
  double fontSize_ = 8;
  int charset_ = 0;
  TPDFFontBase* currentFont_ = nullptr;
  bool currentFontUnicode_ = false;
  bool currentFontStandIn_ = false;  // the current font shows characters the face lacks
  bool fontMustActivate_ = true;
  int fontDepth_ = 1;
  double charSpacing_ = 0;
  double wordSpacing_ = 0;
  double horizontalScaling_ = 100;
  double textX_ = 0, textY_ = 0, textAngle_ = 0;
  bool baseline_ = false;
  // Helpers of the text code.
  TPDFFont& ActivateFont(bool unicode);
  // Makes this font current (a Unicode font standing in for a character the selected face
  // lacks, when `standIn`).
  TPDFFont& ActivateFont(TPDFFont& font, bool unicode, bool standIn);
  TPDFFont& MeasureFont(bool unicode);
  double TextAscent();
  void PlaceText(double x, double y, double angle, double ascent);
  void ShowAnsi(std::string_view text);
  void ShowUnicode(std::u16string_view text);
  void WriteRun(bool unicode, const std::string& run);
  double AnsiWidthPdf(std::string_view text);
  double UnicodeWidthPdf(std::u16string_view text);
  double SpacedWidth(double sum, int spaces, int counted) const;
  void Decorate(double width);
  void MakeLinks(double x, double y, double ascent, std::string_view text, std::u16string_view wide,
                 std::span<const double> advances);
  std::u16string ToUnicode(std::string_view text) const;
  void SetTextSpaceCharSpacing(double c);
  void ShowAdvanced(std::u16string_view text, const uint16_t* glyphs, size_t count,
                    std::span<const double> advances);
  // ===================================================================================

 private:
  void StartPath();                   // ends text, marks the path open
  void WriteOp(std::string_view op);  // a lone operator after ending text
  void EndPath(std::string_view op);  // a painting operator or "n": the path is done
  void ResizeCanvas();
  void Point(double x, double y, std::string_view op);
  void ArcPath(double x1, double y1, double x2, double y2, double start, double sweep,
               TPDFPoint& first);
  void WriteResources(int& resourcesNumber);
  void WriteContentStream(int contentNumber);
  void CheckNotInProgress() const;
  void ApplyOrientation();

  TPDFDocument& owner_;
  bool isForm_;
  int objectNumber_ = 0;
  std::vector<std::string> lines_;
  std::vector<std::unique_ptr<TPDFCustomAnnotation>> annotations_;
  std::vector<TPDFFontBase*> fonts_;
  std::vector<TPDFImage*> images_;
  std::vector<std::string> graphicsStates_;  // the entries of /GS0, /GS1, ...
  bool textUsed_ = false;
  bool grayImageUsed_ = false;
  bool colorImageUsed_ = false;
  int resolution_ = 72;
  double scale_ = 1;
  int width_ = 595, height_ = 842;
  int sizeCode_ = 2;
  int orientation_ = 0;
  int rotation_ = 0;
  int saveDepth_ = 1;
  std::string dash_ = "[] 0";
  bool pathOpen_ = false;
  bool clipPending_ = false;
  double curX_ = 0, curY_ = 0;  // PDF units
  double matrix_[6] = {1, 0, 0, 1, 0, 0};
  bool textOpen_ = false;
  bool inProgress_ = false;
  std::unique_ptr<TPDFMetafile> metafile_;
  std::unique_ptr<TPDFMetafileCanvas> canvas_;
};

}  // namespace folioset
