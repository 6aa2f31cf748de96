/*
 * Writes an interactive form into the PDF: text fields, check boxes and radio buttons become
 * widget annotations, each with form XObjects as appearances, and the radio groups, the form's
 * resources, its Helvetica font and the form object follow at the end. Each control takes its
 * object number when it is created, and its appearance numbers just before its widget object is
 * written, so any dictionary can refer to an object that is written later. TPDFAcroForm keeps raw
 * pointers to the controls, which the pages own, and owns the radio groups. Save must come after
 * every page has been written.
 */
#include "pdf/pdf_form.h"

#include <algorithm>
#include <cmath>

#include "pdf/pdf_document.h"
#include "pdf/stdfont_widths.h"
#include "pdf/text_codepage.h"

namespace folioset {

namespace {

// Distance of a quarter-circle Bezier's control points from its end points, as a fraction of the
// radius.
constexpr double kCircle = 0.5522847498;
// PDF field flag bits; ReadOnly (1) and Required (2) come from FieldFlags.
constexpr int kFieldMultiline = 4096;
constexpr int kFieldPassword = 8192;
constexpr int kFieldNoToggleToOff = 16384;
constexpr int kFieldRadio = 32768;
// Annotation flag that makes the widget print.
constexpr int kPrintFlag = 4;

std::string N(double v) { return PdfNumberText(v); }
std::string Ref(int number) { return std::to_string(number) + " 0 R"; }

bool PrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// A text string for a value: literal when it is plain ASCII, otherwise UTF-16 from the
// system code page, so that readers show the Chinese text and not its bytes.
std::string TextString(TPDFDocument& doc, const std::string& text, int objectNumber) {
  // A single byte at or above 0x80 sends the whole text down the UTF-16 path.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
    return doc.LiteralString(text, objectNumber);
  // UTF-16BE with a byte order mark, written as a hex string and encrypted with the owning
  // object's number.
  std::string hex = "FEFF";
  for (char16_t c : CodePageToUtf16(text, 936)) hex += WordToHex(static_cast<uint16_t>(c));
  return "<" + doc.EncryptHexString(hex, objectNumber) + ">";
}

// The four Bezier curves of a circle, from its rightmost point.
std::string CircleOps(double cx, double cy, double r) {
  // Example: r = 10 puts each control point about 5.52 units from its arc's end point along the
  // tangent.
  const double k = r * kCircle;
  return N(cx + r) + " " + N(cy) + " m\r\n" + N(cx + r) + " " + N(cy + k) + " " + N(cx + k) + " " +
         N(cy + r) + " " + N(cx) + " " + N(cy + r) + " c\r\n" + N(cx - k) + " " + N(cy + r) + " " +
         N(cx - r) + " " + N(cy + k) + " " + N(cx - r) + " " + N(cy) + " c\r\n" + N(cx - r) + " " +
         N(cy - k) + " " + N(cx - k) + " " + N(cy - r) + " " + N(cx) + " " + N(cy - r) + " c\r\n" +
         N(cx + k) + " " + N(cy - r) + " " + N(cx + r) + " " + N(cy - k) + " " + N(cx + r) + " " +
         N(cy) + " c\r\n";
}

// Fills the box white, then strokes a black one-unit frame inset by half a unit so the whole line
// lies inside the BBox. Example: w = 100, h = 20 strokes 0.5 0.5 99 19, covering 0..100 by 0..20.
std::string BoxOps(int w, int h) {
  return "1 g\r\n0 0 " + std::to_string(w) + " " + std::to_string(h) +
         " re\r\nf\r\n0 G\r\n1 w\r\n0.5 0.5 " + N(std::max(0, w - 1)) + " " +
         N(std::max(0, h - 1)) + " re\r\nS\r\n";
}

// A form XObject used as a widget's appearance.
void WriteAppearance(TPDFDocument& doc, int number, int w, int h, std::string content,
                     int fontNumber) {
  doc.StartObject(number);
  doc.WriteLine("/Type /XObject");
  doc.WriteLine("/Subtype /Form");
  // Negative sizes are clamped to 0 so the BBox is never inverted.
  doc.WriteLine("/BBox [0 0 " + std::to_string(std::max(w, 0)) + " " +
                std::to_string(std::max(h, 0)) + "]");
  // Only text appearances name the font; check box and radio appearances pass 0 and get no
  // /Resources.
  if (fontNumber > 0) doc.WriteLine("/Resources <</Font <</Helv " + Ref(fontNumber) + ">> >>");
  doc.WriteLine("/Length " + std::to_string(content.size()));
  doc.CloseDictionary();
  doc.BeginStream();
  doc.EncryptStream(content, number);
  doc.WriteBytes(content);
  doc.WriteLine("");
  doc.EndStream();
  doc.EndObject();
}

// "Off" is the name of the off appearance state, so an export name may not take it.
void CheckExportName(const std::string& name) {
  if (name.empty() || name == "Off") throw TPDFException("Invalid export name");
}

// A rectangle in page units to PDF units, corners ordered.
void ToPdfRect(TPDFPage& page, TRect rect, int& left, int& top, int& right, int& bottom) {
  // The corners are ordered in page units before conversion, then rounded to whole PDF units.
  if (rect.Left > rect.Right) std::swap(rect.Left, rect.Right);
  if (rect.Top > rect.Bottom) std::swap(rect.Top, rect.Bottom);
  left = static_cast<int>(std::nearbyint(page.ToPdfX(rect.Left)));
  right = static_cast<int>(std::nearbyint(page.ToPdfX(rect.Right)));
  top = static_cast<int>(std::nearbyint(page.ToPdfY(rect.Top)));
  bottom = static_cast<int>(std::nearbyint(page.ToPdfY(rect.Bottom)));
}

void WriteWidgetFrame(TPDFDocument& doc, TPDFPage& page, int l, int t, int r, int b) {
  doc.WriteLine("/Type /Annot");
  doc.WriteLine("/Subtype /Widget");
  // /Rect is written as left, bottom, right, top.
  doc.WriteLine("/Rect [" + std::to_string(l) + " " + std::to_string(b) + " " + std::to_string(r) +
                " " + std::to_string(t) + "]");
  doc.WriteLine("/P " + Ref(page.ObjectNumber()));
  doc.WriteLine("/F " + std::to_string(kPrintFlag));
  // Black border and white background for readers that rebuild the appearance themselves.
  doc.WriteLine("/MK <</BC [0 0 0] /BG [1 1 1]>>");
}

}  // namespace

// Example: "Yes No" becomes "Yes#20No"; '#' itself is escaped, so escapes never clash with plain
// text.
std::string PdfNameText(std::string_view name) {
  static const std::string_view kDelimiters = "()<>[]{}/%#";
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x21 || c > 0x7E || kDelimiters.find(static_cast<char>(c)) != std::string_view::npos)
      out += "#" + ByteToHex(c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

// ---- TPDFControl ----

TPDFControl::TPDFControl(TPDFPage& page, TRect rect, std::string name, TPDFAcroForm& form)
    : TPDFCustomAnnotation(page), form_(form), name_(std::move(name)) {
  ToPdfRect(page, rect, Left, Top, Right, Bottom);
  // The number is taken at creation so that the page and the form can refer to the widget before
  // it is written.
  ObjectNumber = page.Document().NewObjectNumber();
}

void TPDFControl::WriteWidget(TPDFDocument& doc) {
  WriteWidgetFrame(doc, Owner, Left, Top, Right, Bottom);
  doc.WriteLine("/T " + doc.LiteralString(name_, ObjectNumber));
}

// ---- TPDFEditBox ----

void TPDFEditBox::SetCalculation(TPDFAction& action) {
  // Registering the action makes the document write it; the field keeps only a pointer, which /AA
  // and Calculated use.
  Owner.Document().RegisterAction(&action);
  calculation_ = &action;
}

void TPDFEditBox::Save(TPDFDocument& doc) {
  const int font = form_.FontNumber();
  // Reserved before the widget object because /AP refers to it; the stream itself is written after
  // the widget.
  const int appearance = doc.NewObjectNumber();
  doc.StartObject(ObjectNumber);
  WriteWidget(doc);
  doc.WriteLine("/FT /Tx");
  // Example: ReadOnly and Multiline give 1 | 4096 = 4097.
  int flags = FieldFlags() | (Multiline ? kFieldMultiline : 0) | (Password ? kFieldPassword : 0);
  if (flags != 0) doc.WriteLine("/Ff " + std::to_string(flags));
  // Left alignment (0) is the default and is left out.
  if (Alignment == 1 || Alignment == 2) doc.WriteLine("/Q " + std::to_string(Alignment));
  if (MaxLength > 0) doc.WriteLine("/MaxLen " + std::to_string(MaxLength));
  doc.WriteLine("/DA " + doc.LiteralString("/Helv " + N(FontSize) + " Tf 0 g", ObjectNumber));
  if (!Text.empty()) doc.WriteLine("/V " + TextString(doc, Text, ObjectNumber));
  doc.WriteLine("/AP <</N " + Ref(appearance) + ">>");
  // The calculate action; such fields are also listed in the form's /CO.
  if (calculation_) doc.WriteLine("/AA <</C " + Ref(calculation_->ObjectNumber) + ">>");
  doc.CloseDictionary();
  doc.EndObject();

  // The appearance shows the value in Helvetica when it is plain ASCII; readers that edit
  // the field draw it anew from /V and /DA.
  std::string content = BoxOps(Width(), Height());
  // A password shows one asterisk per byte of the value.
  std::string shown = Password ? std::string(Text.size(), '*') : Text;
  // Values with control bytes or bytes above 0x7E get an empty box, while /V still carries them.
  if (!shown.empty() && PrintableAscii(shown)) {
    double width = 0;
    // Widths are in thousandths of the font size: a glyph width of 500 at size 10 adds 5 units.
    for (unsigned char c : shown) width += kStandardFontWidths[0][c] * FontSize / 1000.0;
    double x = 2;
    if (Alignment == 1) x = (Width() - width) / 2;
    if (Alignment == 2) x = Width() - 2 - width;
    // One line is centred vertically: height 20, size 10 gives y = (20 - 7.2) / 2 = 6.4. A
    // multiline field puts the first baseline one font size plus 2 below the top.
    const double y = Multiline ? Height() - 2 - FontSize : (Height() - FontSize * 0.72) / 2;
    // The text is clipped to the inside of the frame and marked /Tx so readers can replace it when
    // editing.
    content += "/Tx BMC\r\nq\r\n1 1 " + N(std::max(0, Width() - 2)) + " " +
               N(std::max(0, Height() - 2)) + " re\r\nW\r\nn\r\nBT\r\n/Helv " + N(FontSize) +
               " Tf\r\n0 g\r\n" + N(x) + " " + N(y) + " Td\r\n(" + PdfEscapeString(shown) +
               ") Tj\r\nET\r\nQ\r\nEMC\r\n";
  }
  WriteAppearance(doc, appearance, Width(), Height(), content, font);
}

// ---- TPDFCheckBox ----

void TPDFCheckBox::SetExportName(std::string name) {
  CheckExportName(name);
  exportName_ = std::move(name);
}

void TPDFCheckBox::Save(TPDFDocument& doc) {
  // Both appearance numbers are taken before the widget, whose /AP refers to them.
  const int on = doc.NewObjectNumber();
  const int off = doc.NewObjectNumber();
  // /V and /AS must name the same state as the /AP keys: the escaped export name or Off.
  const std::string state = Checked ? "/" + PdfNameText(exportName_) : "/Off";
  doc.StartObject(ObjectNumber);
  WriteWidget(doc);
  doc.WriteLine("/FT /Btn");
  if (FieldFlags() != 0) doc.WriteLine("/Ff " + std::to_string(FieldFlags()));
  doc.WriteLine("/V " + state);
  doc.WriteLine("/AS " + state);
  doc.WriteLine("/AP <</N <</" + PdfNameText(exportName_) + " " + Ref(on) + " /Off " + Ref(off) +
                ">> >>");
  doc.CloseDictionary();
  doc.EndObject();

  const int w = Width(), h = Height();
  // The pen scales with the box: 12 x 12 gives 1.5, while anything under 8 units keeps the minimum
  // of 1.
  const double pen = std::max(1.0, std::min(w, h) / 8.0);
  // Round caps and joins; the tick's three points are fractions of the box, so it scales with it.
  std::string tick = "0 G\r\n" + N(pen) + " w\r\n1 J\r\n1 j\r\n" + N(w * 0.2) + " " + N(h * 0.52) +
                     " m\r\n" + N(w * 0.42) + " " + N(h * 0.25) + " l\r\n" + N(w * 0.8) + " " +
                     N(h * 0.78) + " l\r\nS\r\n";
  WriteAppearance(doc, on, w, h, BoxOps(w, h) + tick, 0);
  // The off state is the empty box.
  WriteAppearance(doc, off, w, h, BoxOps(w, h), 0);
}

// ---- Radio groups ----

TPDFRadioButton::TPDFRadioButton(TPDFPage& page, TRect rect, std::string exportName,
                                 TPDFRadioGroup& group)
    : TPDFCustomAnnotation(page), group_(group), exportName_(std::move(exportName)) {
  ToPdfRect(page, rect, Left, Top, Right, Bottom);
  ObjectNumber = page.Document().NewObjectNumber();
}

void TPDFRadioButton::Save(TPDFDocument& doc) {
  const int on = doc.NewObjectNumber();
  const int off = doc.NewObjectNumber();
  const std::string name = PdfNameText(exportName_);
  doc.StartObject(ObjectNumber);
  WriteWidgetFrame(doc, Owner, Left, Top, Right, Bottom);
  doc.WriteLine("/Parent " + Ref(group_.ObjectNumber()));
  // Only the group's first checked button shows its on state, even when more than one is Checked.
  doc.WriteLine("/AS " + (group_.CheckedButton() == this ? "/" + name : std::string("/Off")));
  doc.WriteLine("/AP <</N <</" + name + " " + Ref(on) + " /Off " + Ref(off) + ">> >>");
  doc.CloseDictionary();
  doc.EndObject();

  const int w = Right - Left, h = Top - Bottom;
  // Example: 14 x 14 gives r = 6; tiny boxes keep a radius of at least 0.5.
  const double r = std::max(0.5, std::min(w, h) / 2.0 - 1);
  // B fills the ring white and strokes it black; the on state adds a black dot of half the radius.
  const std::string ring = "1 g\r\n0 G\r\n1 w\r\n" + CircleOps(w / 2.0, h / 2.0, r) + "B\r\n";
  WriteAppearance(doc, on, w, h, ring + "0 g\r\n" + CircleOps(w / 2.0, h / 2.0, r / 2) + "f\r\n",
                  0);
  WriteAppearance(doc, off, w, h, ring, 0);
}

TPDFRadioButton& TPDFRadioGroup::AddButton(TPDFPage& page, TRect rect, std::string exportName) {
  CheckExportName(exportName);
  if (page.IsForm()) throw TPDFException("Cannot create control on watermark");
  // A button on another document's page could not refer to this form's group.
  if (&page.Document() != &form_.Document()) throw TPDFException("Out of range");
  std::unique_ptr<TPDFRadioButton> button(
      new TPDFRadioButton(page, rect, std::move(exportName), *this));
  TPDFRadioButton* raw = button.get();
  // The page takes ownership; the group keeps only the raw pointer, in the order the buttons were
  // added.
  page.AddAnnotation(std::move(button));
  buttons_.push_back(raw);
  return *raw;
}

TPDFRadioButton* TPDFRadioGroup::CheckedButton() const {
  // The first checked button in the order the buttons were added.
  for (TPDFRadioButton* b : buttons_)
    if (b->Checked) return b;
  return nullptr;
}

void TPDFRadioGroup::Save(TPDFDocument& doc) {
  doc.StartObject(objectNumber_);
  doc.WriteLine("/FT /Btn");
  doc.WriteLine("/T " + doc.LiteralString(name_, objectNumber_));
  // With no checked button, /V and /DV are left out and the group has no value.
  if (TPDFRadioButton* on = CheckedButton()) {
    const std::string name = PdfNameText(on->ExportName());
    doc.WriteLine("/V /" + name);
    doc.WriteLine("/DV /" + name);
  }
  std::string kids = "/Kids [";
  // The buttons are reached only through /Kids; the form's /Fields lists the group, not its
  // buttons.
  for (TPDFRadioButton* b : buttons_) kids += Ref(b->ObjectNumber) + " ";
  doc.WriteLine(kids + "]");
  int flags = kFieldRadio;
  // With a single button, the one button may be turned off again.
  if (buttons_.size() > 1) flags += kFieldNoToggleToOff;
  // ReadOnly and Required come from the first button only; the other buttons' flags are not read.
  if (!buttons_.empty() && buttons_.front()->Required) flags += 2;
  if (!buttons_.empty() && buttons_.front()->ReadOnly) flags += 1;
  doc.WriteLine("/Ff " + std::to_string(flags));
  doc.CloseDictionary();
  doc.EndObject();
}

// ---- TPDFAcroForm ----

TPDFAcroForm::TPDFAcroForm(TPDFDocument& owner) : owner_(owner) {}
TPDFAcroForm::~TPDFAcroForm() = default;

void TPDFAcroForm::CheckName(const std::string& name) const {
  // A period separates the parts of a fully qualified field name, so it is refused here.
  if (name.empty() || name.find('.') != std::string::npos)
    throw TPDFException("Invalid field name");
  // Names are unique across controls and radio groups; radio export names are checked elsewhere.
  for (const TPDFControl* c : controls_)
    if (c->Name() == name) throw TPDFException("Field name already exists");
  for (const auto& g : groups_)
    if (g->Name() == name) throw TPDFException("Field name already exists");
}

void TPDFAcroForm::CheckPage(TPDFPage& page) const {
  if (page.IsForm()) throw TPDFException("Cannot create control on watermark");
  if (&page.Document() != &owner_) throw TPDFException("Out of range");
}

int TPDFAcroForm::FontNumber() {
  // Taken once on first use; Clear resets it so the next use takes a new number.
  if (fontNumber_ < 1) fontNumber_ = owner_.NewObjectNumber();
  return fontNumber_;
}

TPDFEditBox& TPDFAcroForm::AddEditBox(TPDFPage& page, TRect rect, std::string name) {
  CheckPage(page);
  CheckName(name);
  FontNumber();  // taken now: a page written early (one-pass mode) refers to it
  std::unique_ptr<TPDFEditBox> box(new TPDFEditBox(page, rect, std::move(name), *this));
  TPDFEditBox* raw = box.get();
  page.AddAnnotation(std::move(box));
  controls_.push_back(raw);
  return *raw;
}

TPDFCheckBox& TPDFAcroForm::AddCheckBox(TPDFPage& page, TRect rect, std::string name) {
  CheckPage(page);
  CheckName(name);
  std::unique_ptr<TPDFCheckBox> box(new TPDFCheckBox(page, rect, std::move(name), *this));
  TPDFCheckBox* raw = box.get();
  page.AddAnnotation(std::move(box));
  controls_.push_back(raw);
  return *raw;
}

// A group's number comes from the document, so it must be generating.
TPDFRadioGroup& TPDFAcroForm::AddRadioGroup(std::string name) {
  if (!owner_.Generating()) throw TPDFException("Generation PDF file not activated");
  CheckName(name);
  // The number is taken now: the buttons name their group when their page is written.
  groups_.push_back(std::unique_ptr<TPDFRadioGroup>(
      new TPDFRadioGroup(*this, std::move(name), owner_.NewObjectNumber())));
  return *groups_.back();
}

int TPDFAcroForm::Save() {
  // Groups are written before the return for an empty form, but an empty form has no groups, so
  // nothing is lost.
  for (auto& g : groups_) g->Save(owner_);
  if (!HasFields()) return 0;
  TPDFDocument& doc = owner_;
  int resources = 0;
  doc.StartObject(resources);
  std::string fonts = "/Font <<";
  if (fontNumber_ > 0) fonts += "/Helv " + Ref(fontNumber_) + " ";
  doc.WriteLine(fonts);
  doc.WriteLine(">>");
  doc.CloseDictionary();
  doc.EndObject();
  // The font object is written only when an edit box asked for its number.
  if (fontNumber_ > 0) {
    doc.StartObject(fontNumber_);
    doc.WriteLine("/Type /Font");
    doc.WriteLine("/Subtype /Type1");
    doc.WriteLine("/BaseFont /Helvetica");
    doc.WriteLine("/Encoding /WinAnsiEncoding");
    doc.CloseDictionary();
    doc.EndObject();
  }
  doc.StartObject(objectNumber_);
  std::string fields = "/Fields [";
  // Edit boxes and check boxes come first, then the radio groups.
  for (TPDFControl* c : controls_) fields += Ref(c->ObjectNumber) + " ";
  for (auto& g : groups_) fields += Ref(g->ObjectNumber()) + " ";
  doc.WriteLine(fields + "]");
  doc.WriteLine("/DR " + Ref(resources));
  std::string order = "/CO [";
  // The calculation order follows the order in which the fields were added.
  for (TPDFControl* c : controls_)
    if (c->Calculated()) order += Ref(c->ObjectNumber) + " ";
  doc.WriteLine(order + "]");
  doc.CloseDictionary();
  doc.EndObject();
  return objectNumber_;
}

void TPDFAcroForm::Clear() {
  // Only the pointers to the controls are dropped; the pages still own the controls.
  controls_.clear();
  groups_.clear();
  objectNumber_ = 0;
  fontNumber_ = 0;
}

}  // namespace folioset
