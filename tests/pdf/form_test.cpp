// The interactive form: text fields, check boxes and radio groups as qpdf and poppler read
// them, the radio group and form objects as written, appearances, and the refusals.
#include <gtest/gtest.h>

#include "common/text.h"
#include "pdf/pdf_annotation.h"
#include "pdf/pdf_form.h"
#include "pdf_test_support.h"
#include "qpdf_json.h"

using namespace folioset;
using pdftest::At;
using pdftest::Message;
using pdftest::ObjectText;
using testutil::run;
using testutil::shellQuote;

namespace {

// The field of that full name in qpdf's form view (radio kids share their group's name).
const common::Json* Field(const common::Json& j, const std::string& name, int nth = 0) {
  // The fields array sits at the "acroform.fields" path of qpdf's JSON; with no array there,
  // nothing is found.
  const common::Json* fields = j.find("acroform.fields");
  if (!fields) return nullptr;
  // nth-- == 0 counts only the matches, so nth 1 returns the second field of that name, such as a
  // radio group's second kid.
  for (const auto& f : fields->items())
    if (At(f, "fullname").stringValue() == name && nth-- == 0) return &f;
  return nullptr;
}

// Dark pixels inside a rectangle of the rendered page, its one-pixel border left out.
int DarkInside(const pdftest::Raster& r, TRect rect) {
  // Both loops start two pixels in and stop two short of the far edge, so the rectangle
  // {100,100,120,120} checks x and y from 102 through 117.
  int dark = 0;
  for (int y = rect.Top + 2; y < rect.Bottom - 2; ++y)
    for (int x = rect.Left + 2; x < rect.Right - 2; ++x) {
      auto px = r.At(x, y);
      // A pixel counts as dark when its three channels sum below 200.
      if (px[0] + px[1] + px[2] < 200) ++dark;
    }
  return dark;
}

}  // namespace

TEST(Forms, FieldsReadBackByQpdfAndPoppler) {
  testutil::TempDir dir;
  auto path = dir / "form.pdf";
  std::string pdf = pdftest::WritePdf(path, [](TPDFDocument& d) {
    TPDFPage& page = d.CurrentPage();
    TPDFAcroForm& form = d.AcroForm();
    TPDFEditBox& name = form.AddEditBox(page, {100, 100, 300, 120}, "supplier");
    // The ampersand and the parentheses make the string escaping visible; pdftotext must read the
    // text back unchanged below.
    name.Text = "Alice & Co (Ltd)";
    TPDFEditBox& chinese = form.AddEditBox(page, {100, 130, 300, 150}, "address");
    // The field gets ANSI-coded Chinese, which qpdf must report as the same Unicode string.
    chinese.Text = common::utf8ToAnsi("北京市海淀区");
    chinese.ReadOnly = true;
    chinese.Required = true;
    TPDFEditBox& notes = form.AddEditBox(page, {100, 160, 300, 220}, "notes");
    notes.Multiline = true;
    notes.Alignment = 1;
    notes.MaxLength = 200;
    form.AddEditBox(page, {100, 230, 300, 250}, "pin").Password = true;
    TPDFCheckBox& agree = form.AddCheckBox(page, {100, 260, 112, 272}, "agree");
    agree.Checked = true;
    agree.SetExportName("Agreed");
    form.AddCheckBox(page, {120, 260, 132, 272}, "optional");
    TPDFRadioGroup& group = form.AddRadioGroup("payment");
    group.AddButton(page, {100, 300, 112, 312}, "Cash");
    group.AddButton(page, {120, 300, 132, 312}, "Bank transfer").Checked = true;
    // Two buttons are checked; the expectations show "Bank transfer" as the group value and the
    // only kid whose state is on.
    group.AddButton(page, {140, 300, 152, 312}, "Cheque").Checked = true;  // the first wins
  });
  common::Json j = pdftest::QpdfJson(path, "--json-key=acroform");
  EXPECT_EQ(j.text("acroform.hasacroform"), "true");
  struct Expect {
    const char* name;
    int nth;
    const char* type;
    const char* value;
    int flags;
    const char* state;
  };
  // The flags are PDF field bits: address 3 = ReadOnly 1 + Required 2, notes 4096 is Multiline,
  // pin 8192 is Password, and payment 49152 = Radio 32768 + NoToggleToOff 16384.
  const Expect expected[] = {
      {"supplier", 0, "/Tx", "u:Alice & Co (Ltd)", 0, ""},
      {"address", 0, "/Tx", "u:北京市海淀区", 3, ""},
      {"notes", 0, "/Tx", "null", 4096, ""},
      {"pin", 0, "/Tx", "null", 8192, ""},
      {"agree", 0, "/Btn", "/Agreed", 0, "/Agreed"},
      {"optional", 0, "/Btn", "/Off", 0, "/Off"},
      {"payment", 0, "/Btn", "/Bank transfer", 49152, "/Off"},
      {"payment", 1, "/Btn", "/Bank transfer", 49152, "/Bank transfer"},
      {"payment", 2, "/Btn", "/Bank transfer", 49152, "/Off"},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(std::string(e.name) + " " + std::to_string(e.nth));
    const common::Json* f = Field(j, e.name, e.nth);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(At(*f, "fieldtype").stringValue(), e.type);
    // qpdf gives a JSON null for a field with no value; that is compared as the text "null",
    // anything else as its string.
    EXPECT_EQ(At(*f, "value").asText() == "null" ? "null" : At(*f, "value").stringValue(), e.value);
    EXPECT_EQ(At(*f, "fieldflags").asText(), std::to_string(e.flags));
    // Each check box and radio kid shows its export name when on and /Off otherwise, as the
    // appearance state.
    EXPECT_EQ(At(At(*f, "annotation"), "appearancestate").stringValue(), e.state);
    EXPECT_EQ(At(*f, "pageposfrom1").asText(), "1");
  }
  // qpdf decodes the name /Bank transfer to "Bank transfer" only in its value view of
  // names; what matters is that the name is one token a reader can parse.
  EXPECT_EQ(At(*Field(j, "notes"), "quadding").asText(), "1");
  EXPECT_EQ(At(*Field(j, "agree"), "ischeckbox").asText(), "true");
  EXPECT_EQ(At(*Field(j, "payment"), "isradiobutton").asText(), "true");
  auto info = run("pdfinfo " + shellQuote(path.string())).output;
  EXPECT_NE(info.find("Form:            AcroForm"), std::string::npos) << info;
  // The appearance of a plain text value is drawn: poppler extracts it.
  auto text = run("pdftotext " + shellQuote(path.string()) + " -").output;
  EXPECT_NE(text.find("Alice & Co (Ltd)"), std::string::npos) << text;
}

// Each case writes a fresh file with a group "g" of that many buttons.
TEST(Forms, RadioGroupFlags) {
  struct Case {
    int buttons;
    bool required, readOnly;
    int flags;
  };
  // Required and ReadOnly, set only on the first button, reach the group's /Ff: 49152 + 2 = 49154,
  // and + 1 more = 49155. With one button or none, only the Radio bit 32768 is set.
  const Case cases[] = {
      {1, false, false, 32768}, {2, false, false, 49152}, {3, true, false, 49154},
      {2, true, true, 49155},   {0, false, false, 32768},
  };
  for (const Case& c : cases) {
    testutil::TempDir dir;
    std::string pdf = pdftest::WritePdf(dir / "r.pdf", [&](TPDFDocument& d) {
      TPDFRadioGroup& g = d.AcroForm().AddRadioGroup("g");
      for (int i = 0; i < c.buttons; ++i) {
        TPDFRadioButton& b = g.AddButton(d.CurrentPage(), {10 + 20 * i, 10, 22 + 20 * i, 22}, "B" + std::to_string(i));
        b.Required = c.required && i == 0;
        b.ReadOnly = c.readOnly && i == 0;
      }
    });
    // The flags are looked for anywhere in the file, as "/Ff N" ending the line.
    EXPECT_NE(pdf.find("/Ff " + std::to_string(c.flags) + "\r\n"), std::string::npos) << c.buttons;
  }
}

TEST(Forms, GroupAndFormObjectsAsWritten) {
  testutil::TempDir dir;
  auto path = dir / "objects.pdf";
  std::string pdf = pdftest::WritePdf(path, [](TPDFDocument& d) {
    TPDFPage& page = d.CurrentPage();
    TPDFAcroForm& form = d.AcroForm();
    TPDFRadioGroup& g = form.AddRadioGroup("choice (1)");                    // 3
    g.AddButton(page, {10, 10, 22, 22}, "A");                                // 4
    g.AddButton(page, {30, 10, 42, 22}, "B").Checked = true;                 // 5
    form.AddEditBox(page, {10, 40, 110, 60}, "price");                       // 7 (6: the form's font)
    TPDFEditBox& total = form.AddEditBox(page, {10, 70, 110, 90}, "total");  // 8
    total.SetCalculation(d.RegisterAction(
        std::make_unique<TPDFJavaScriptAction>("event.value = this.getField('price').value * 2;")));  // 9
  });
  // The parentheses in the group name are escaped in /T. /V and /DV both name the checked kid B,
  // and the group's /Ff carries the Radio and NoToggleToOff bits.
  EXPECT_NE(pdf.find("3 0 obj\r\n<</FT /Btn\r\n/T (choice \\(1\\))\r\n/V /B\r\n/DV /B\r\n"
                     "/Kids [4 0 R 5 0 R ]\r\n/Ff 49152\r\n>>\r\nendobj\r\n"),
            std::string::npos);
  // The edit boxes 7 and 8 come before the group 3 in /Fields.
  const size_t fields = pdf.find("/Fields [7 0 R 8 0 R 3 0 R ]\r\n/DR ");
  ASSERT_NE(fields, std::string::npos);
  // The matched text "/Fields [7 0 R 8 0 R 3 0 R ]\r\n/DR " is 34 characters long, so the
  // substring starts at the object number of the /DR resources, and stoi reads its digits.
  const int resources = std::stoi(pdf.substr(fields + 34));
  EXPECT_EQ(ObjectText(pdf, resources),
            std::to_string(resources) + " 0 obj\r\n<</Font <</Helv 6 0 R \r\n>>\r\n>>\r\nendobj\r\n");
  // /CO, after the fields, lists the field "total" (object 8) as the one to calculate.
  EXPECT_NE(pdf.find(" 0 R\r\n/CO [8 0 R ]\r\n>>\r\nendobj\r\n", fields), std::string::npos);
  EXPECT_NE(ObjectText(pdf, 6).find("/BaseFont /Helvetica"), std::string::npos);
  // Object 8 points its calculate action /C at the JavaScript action, object 9.
  EXPECT_NE(ObjectText(pdf, 8).find("/AA <</C 9 0 R>>"), std::string::npos);
  EXPECT_NE(pdf.find("/AcroForm "), std::string::npos);
  common::Json calc = pdftest::QpdfObject(path, 9);
  EXPECT_EQ(At(calc, "/S").stringValue(), "/JavaScript");
}

TEST(Forms, AppearancesShowTheStates) {
  testutil::TempDir dir;
  auto path = dir / "look.pdf";
  const TRect on{100, 100, 120, 120}, off{140, 100, 160, 120};
  const TRect radioOn{100, 150, 120, 170}, radioOff{140, 150, 160, 170};
  pdftest::WritePdf(path, [&](TPDFDocument& d) {
    TPDFPage& page = d.CurrentPage();
    d.AcroForm().AddCheckBox(page, on, "on").Checked = true;
    d.AcroForm().AddCheckBox(page, off, "off");
    TPDFRadioGroup& g = d.AcroForm().AddRadioGroup("r");
    g.AddButton(page, radioOn, "x").Checked = true;
    g.AddButton(page, radioOff, "y");
  });
  // Page 1 is rendered to a raster whose pixel coordinates match the rectangles below.
  pdftest::Raster r = pdftest::Render(path, 1);
  EXPECT_GT(DarkInside(r, on), 10);
  EXPECT_EQ(DarkInside(r, off), 0);
  EXPECT_GT(DarkInside(r, radioOn), 10);
  // The centre of the checked radio rectangle is dark, while that of the unchecked one stays
  // bright, above 600.
  auto centre = r.At(110, 160);
  EXPECT_LT(centre[0] + centre[1] + centre[2], 200);
  centre = r.At(150, 160);
  EXPECT_GT(centre[0] + centre[1] + centre[2], 600);
}

TEST(Forms, ControlsOfPagesWrittenEarlyInOnePassMode) {
  testutil::TempDir dir;
  auto path = dir / "onepass.pdf";
  pdftest::WritePdf(
      path,
      [](TPDFDocument& d) {
        TPDFRadioGroup& g = d.AcroForm().AddRadioGroup("across");
        g.AddButton(d.CurrentPage(), {10, 10, 22, 22}, "first");
        d.AcroForm().AddEditBox(d.CurrentPage(), {10, 40, 110, 60}, "early").Text = "1";
        d.AddPage();  // the first page is written here
        g.AddButton(d.CurrentPage(), {10, 10, 22, 22}, "second").Checked = true;
      },
      [](TPDFDocument& d) { d.SetOnePass(true); });
  common::Json j = pdftest::QpdfJson(path, "--json-key=acroform");
  ASSERT_NE(Field(j, "across", 1), nullptr);
  // The second kid of the group lies on page 2 although the group began on page 1.
  EXPECT_EQ(At(*Field(j, "across", 1), "pageposfrom1").asText(), "2");
  // Checking a button after the first page was written still sets the group's value.
  EXPECT_EQ(At(*Field(j, "across"), "value").stringValue(), "/second");
  EXPECT_EQ(At(*Field(j, "early"), "value").stringValue(), "u:1");
}

TEST(Forms, Refusals) {
  testutil::TempDir dir;
  TPDFDocument d(pdftest::FixedClock());
  d.SetFileName((dir / "r.pdf").string());
  // Before BeginGeneration, any form call is refused with this message.
  EXPECT_EQ(Message([&] { d.AcroForm().AddRadioGroup("idle"); }), "Generation PDF file not activated");
  d.BeginGeneration();
  TPDFPage& page = d.CurrentPage();
  // A page from FormPages() is the watermark that the last two cases refuse controls on.
  TPDFPage& watermark = d.FormPages().Add();
  TPDFAcroForm& form = d.AcroForm();
  form.AddEditBox(page, {0, 0, 10, 10}, "taken");
  TPDFRadioGroup& group = form.AddRadioGroup("group");
  const struct {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      // clang-format off
      {"empty name", [&] { form.AddEditBox(page, {0, 0, 1, 1}, ""); }, "Invalid field name"},
      {"period in a name", [&] { form.AddCheckBox(page, {0, 0, 1, 1}, "a.b"); }, "Invalid field name"},
      {"name of a control", [&] { form.AddCheckBox(page, {0, 0, 1, 1}, "taken"); }, "Field name already exists"},
      {"name of a group", [&] { form.AddEditBox(page, {0, 0, 1, 1}, "group"); }, "Field name already exists"},
      {"group named as a control", [&] { form.AddRadioGroup("taken"); }, "Field name already exists"},
      {"empty export name", [&] { group.AddButton(page, {0, 0, 1, 1}, ""); }, "Invalid export name"},
      {"export name Off", [&] { group.AddButton(page, {0, 0, 1, 1}, "Off"); }, "Invalid export name"},
      {"check box export Off", [&] { form.AddCheckBox(page, {0, 0, 1, 1}, "c").SetExportName("Off"); }, "Invalid export name"},
      {"edit box on a form page", [&] { form.AddEditBox(watermark, {0, 0, 1, 1}, "w"); }, "Cannot create control on watermark"},
      {"button on a form page", [&] { group.AddButton(watermark, {0, 0, 1, 1}, "w"); }, "Cannot create control on watermark"},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(Message(c.call), c.message) << c.what;
  // Of the refused calls, only the check box "c" remains: AddCheckBox succeeded, and only
  // SetExportName("Off") threw afterwards.
  EXPECT_EQ(form.Controls().size(), 2u);  // "taken" and the check box "c"
  EXPECT_TRUE(group.Buttons().empty());
  d.AbortGeneration();
  // Aborting the generation leaves the form with no fields.
  EXPECT_FALSE(form.HasFields());
}
