// Link annotations and the actions they run: rectangles in PDF units, URI, page-jump and
// JavaScript actions, chained actions, and who owns a registered action.
#include <gtest/gtest.h>

#include "pdf/pdf_annotation.h"
#include "pdf_test_support.h"
#include "qpdf_json.h"

using namespace folioset;
using pdftest::At;
using pdftest::Message;
using pdftest::Numbers;
using pdftest::QpdfObject;

namespace {

// Every object of the cross-reference section starts where its entry says.
void ExpectEveryObjectWritten(const std::string& pdf) {
  auto offsets = pdftest::XrefOffsets(pdf);
  ASSERT_FALSE(offsets.empty());
  for (auto [n, off] : offsets) {
    const std::string head = std::to_string(n) + " 0 obj\r\n";
    EXPECT_NE(off, 0) << "object " << n << " was numbered but never written";
    EXPECT_EQ(pdf.compare(static_cast<size_t>(off), head.size(), head), 0) << "object " << n;
  }
}

}  // namespace

TEST(Annotations, LinkRectanglesAreInPdfUnits) {
  struct Case {
    int resolution;
    TRect rect;
    std::vector<long> pdfRect;  // left bottom right top
  };
  const Case cases[] = {
      {72, {100, 100, 200, 112}, {100, 730, 200, 742}},
      {72, {200, 112, 100, 100}, {100, 730, 200, 742}},  // corners ordered first
      {144, {200, 200, 400, 224}, {100, 730, 200, 742}},
      {72, {0, 0, 595, 842}, {0, 0, 595, 842}},
      {96, {10, 10, 21, 21}, {8, 826, 16, 834}},  // 7.5 -> 8 (to even), 15.75 -> 16
  };
  testutil::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolution);
    auto path = dir / "links.pdf";
    pdftest::WritePdf(
        path,
        [&](TPDFDocument& d) {
          TPDFPage& second = d.AddPage();
          d.SelectPage(0);
          d.CurrentPage().SetURL(c.rect, "http://example.com/");                               // annotation 4, action 5
          TPDFAction& go = d.RegisterAction(std::make_unique<TPDFGoToPageAction>(second, 0));  // 6
          d.CurrentPage().SetLink(c.rect, go);                                                 // annotation 7
        },
        [&](TPDFDocument& d) { d.SetResolution(c.resolution); });
    for (int annotation : {4, 7}) {
      common::Json a = QpdfObject(path, annotation);
      EXPECT_EQ(At(a, "/Subtype").stringValue(), "/Link");
      EXPECT_EQ(Numbers(At(a, "/Rect")), c.pdfRect) << annotation;
      EXPECT_EQ(Numbers(At(a, "/C")), (std::vector<long>{1, 1, 0}));
      EXPECT_EQ(At(a, "/Border").size(), 0u);
    }
    EXPECT_EQ(At(QpdfObject(path, 4), "/A").stringValue(), "5 0 R");
    EXPECT_EQ(At(QpdfObject(path, 5), "/URI").stringValue(), "u:http://example.com/");
    common::Json go = QpdfObject(path, 6);
    EXPECT_EQ(At(go, "/S").stringValue(), "/GoTo");
    EXPECT_EQ(At(go, "/D").asText(), "[\"3 0 R\",\"\\/FitH\",842]");  // page 2 is object 3
  }
}

TEST(Annotations, TwoLinksOnAPageAreListedInTheOrderMade) {
  testutil::TempDir dir;
  auto path = dir / "two.pdf";
  std::string pdf = pdftest::WritePdf(path, [](TPDFDocument& d) {
    d.CurrentPage().SetURL({10, 10, 50, 20}, "http://a.example/");
    d.CurrentPage().SetURL({10, 30, 50, 40}, "mailto:b@example.com");
  });
  EXPECT_NE(pdf.find("/Annots [\r\n3 0 R\r\n5 0 R\r\n]\r\n"), std::string::npos);
  EXPECT_NE(pdf.find("6 0 obj\r\n<</S /URI /URI (mailto:b@example.com)\r\n>>\r\nendobj\r\n"), std::string::npos);
  auto urls = testutil::run("pdfinfo -url " + testutil::shellQuote(path.string())).output;
  EXPECT_LT(urls.find("http://a.example/"), urls.find("mailto:b@example.com")) << urls;
}

// An action's Next is written too and named by /Next, however it was made.
TEST(Annotations, ChainedActionsAreAllWritten) {
  testutil::TempDir dir;
  auto path = dir / "chain.pdf";
  std::string pdf = pdftest::WritePdf(path, [](TPDFDocument& d) {
    TPDFPage& page = d.CurrentPage();
    page.SetURL({10, 10, 100, 20}, "http://example.com/first");  // annotation 3, action 4
    TPDFAction& first = *d.Actions().back();
    // Made with new and never registered: the document adopts it at the end.
    auto* script = new TPDFJavaScriptAction("app.alert('second');");
    first.Next = script;
    // Registered (number 5) and chained last; a loop back to the start stops there.
    TPDFAction& jump = d.RegisterAction(std::make_unique<TPDFGoToPageAction>(page, 100));
    script->Next = &jump;
    jump.Next = &first;
  });
  ExpectEveryObjectWritten(pdf);
  // Object 6 is the information; the adopted script is numbered after it.
  EXPECT_EQ(At(QpdfObject(path, 4), "/Next").stringValue(), "7 0 R");
  common::Json script = QpdfObject(path, 7);
  EXPECT_EQ(At(script, "/S").stringValue(), "/JavaScript");
  EXPECT_EQ(At(script, "/JS").stringValue(), "u:app.alert('second');");
  EXPECT_EQ(At(script, "/Next").stringValue(), "5 0 R");
  EXPECT_EQ(At(QpdfObject(path, 5), "/Next").stringValue(), "4 0 R");
  EXPECT_EQ(At(QpdfObject(path, 5), "/D").asText(), "[\"2 0 R\",\"\\/FitH\",742]");
}

TEST(Annotations, ARegisteredActionHasOneOwner) {
  testutil::TempDir dir;
  TPDFDocument d(pdftest::FixedClock());
  d.SetFileName((dir / "own.pdf").string());
  EXPECT_EQ(Message([&] { d.RegisterAction(std::make_unique<TPDFURLAction>("http://x/")); }),
            "Generation PDF file not activated");
  d.BeginGeneration();
  TPDFAction& a = d.RegisterAction(std::make_unique<TPDFURLAction>("http://x/"));
  const int number = a.ObjectNumber;
  // A second owner of the same action: the list keeps it and nothing is freed twice.
  TPDFAction& again = d.RegisterAction(std::unique_ptr<TPDFAction>(&a));
  EXPECT_EQ(&again, &a);
  d.RegisterAction(&a);
  EXPECT_EQ(d.Actions().size(), 1u);
  EXPECT_EQ(a.ObjectNumber, number);
  // One made with new is adopted; one with a number keeps it.
  auto* b = new TPDFURLAction("http://y/");
  b->ObjectNumber = number;  // shares nothing but the number the caller chose
  d.RegisterAction(b);
  EXPECT_TRUE(d.OwnsAction(b));
  EXPECT_EQ(b->ObjectNumber, number);
  d.RegisterAction(static_cast<TPDFAction*>(nullptr));
  EXPECT_EQ(d.Actions().size(), 2u);
  EXPECT_EQ(Message([&] { d.RegisterAction(std::unique_ptr<TPDFAction>()); }), "Action cannot be empty");
  d.AbortGeneration();
  EXPECT_TRUE(d.Actions().empty());
}

TEST(Annotations, Refusals) {
  testutil::TempDir dir;
  TPDFDocument d(pdftest::FixedClock());
  d.SetFileName((dir / "r.pdf").string());
  d.BeginGeneration();
  TPDFPage& form = d.FormPages().Add();
  TPDFAction& go = d.RegisterAction(std::make_unique<TPDFGoToPageAction>(d.CurrentPage(), 0));
  const struct {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"URL on a form page",
       [&] {
         form.SetURL({0, 0, 1, 1}, "http://x/");
       },
       "Cannot create URL to watermark"},
      {"link on a form page",
       [&] {
         form.SetLink({0, 0, 1, 1}, go);
       },
       "Cannot create URL to watermark"},
      {"jump to a form page", [&] { TPDFGoToPageAction a(form, 0); }, "Cannot create link to watermark"},
      {"empty URL",
       [&] {
         d.CurrentPage().SetURL({0, 0, 1, 1}, "");
       },
       "URL cannot be empty"},
      {"empty script", [&] { TPDFJavaScriptAction a(""); }, "JavaScript cannot be empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(Message(c.call), c.message) << c.what;
  EXPECT_TRUE(d.CurrentPage().Annotations().empty()) << "a refused link leaves nothing behind";
  d.AbortGeneration();
}
