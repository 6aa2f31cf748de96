// Navigation the document carries: the outline tree, named destinations, embedded files
// and the names dictionary, as written and as qpdf, pdfinfo and pdfdetach read them.
#include <gtest/gtest.h>

#include "common/text.h"
#include "pdf/pdf_annotation.h"
#include "pdf/pdf_outline.h"
#include "pdf_test_support.h"
#include "qpdf_json.h"

using namespace folioset;
using pdftest::At;
using pdftest::Message;
using pdftest::ObjectText;
using testutil::run;
using testutil::shellQuote;

// Builds a two-level tree: A with children A.1 and A.2, which are added apart from each other, and
// an expanded B with the child B.1. The checks below show how object numbers, sibling links and
// counts come out.
TEST(Outlines, EntriesAndRootAsWritten) {
  testutil::TempDir dir;
  auto path = dir / "outline.pdf";
  std::string pdf = pdftest::WritePdf(path, [](TPDFDocument& d) {
    TPDFAction& go = d.RegisterAction(std::make_unique<TPDFGoToPageAction>(d.CurrentPage(), 0));  // 3
    // Top-level entries take a null parent. Only this entry gets an action, so only object 8
    // carries /A.
    TPDFOutlineNode& a = d.Outlines().Add(nullptr, "Part (A)", &go);
    d.Outlines().Add(&a, "A.1");
    TPDFOutlineNode& b = d.Outlines().Add(nullptr, "B");
    b.Expanded = true;
    d.Outlines().Add(&a, "A.2");
    d.Outlines().Add(&b, "B.1");
  });
  // 3 the action; 4 information; 5, 6 resources and content; then the root 7 and the
  // entries 8..12 in the order they were added.
  EXPECT_EQ(ObjectText(pdf, 8),
            "8 0 obj\r\n<</Title (Part \\(A\\))\r\n/Count -2\r\n/First 9 0 R\r\n/Last 11 0 R\r\n"
            "/Parent 7 0 R\r\n/Next 10 0 R\r\n/A 3 0 R\r\n>>\r\nendobj\r\n");
  // A.2 was added after B, yet it is A.1's /Next. Siblings are linked within their parent in the
  // order they were added, while object numbers follow the order of addition across the whole
  // document.
  EXPECT_EQ(ObjectText(pdf, 9), "9 0 obj\r\n<</Title (A.1)\r\n/Parent 8 0 R\r\n/Next 11 0 R\r\n>>\r\nendobj\r\n");
  // B is expanded, so its /Count is the positive number of its children. A was left collapsed, and
  // its count above is written negative as -2.
  EXPECT_EQ(ObjectText(pdf, 10),
            "10 0 obj\r\n<</Title (B)\r\n/Count 1\r\n/First 12 0 R\r\n/Last 12 0 R\r\n"
            "/Parent 7 0 R\r\n/Prev 8 0 R\r\n>>\r\nendobj\r\n");
  EXPECT_EQ(ObjectText(pdf, 11), "11 0 obj\r\n<</Title (A.2)\r\n/Parent 8 0 R\r\n/Prev 9 0 R\r\n>>\r\nendobj\r\n");
  // Here the root's /Count 5 counts all five entries, including the two hidden under the collapsed
  // A. /Last points to B, the last top-level entry.
  EXPECT_EQ(ObjectText(pdf, 7),
            "7 0 obj\r\n<</Type /Outlines\r\n/Count 5\r\n/First 8 0 R\r\n/Last 10 0 R\r\n>>\r\nendobj\r\n");
  // The catalog refers to the outline root by its object number, directly after /PageMode.
  EXPECT_NE(pdf.find("/PageMode /UseNone\r\n/Outlines 7 0 R\r\n>>"), std::string::npos);
}

TEST(Outlines, TitlesTreeAndTargetsReadBack) {
  testutil::TempDir dir;
  auto path = dir / "tree.pdf";
  pdftest::WritePdf(path, [](TPDFDocument& d) {
    TPDFPage& first = d.CurrentPage();
    TPDFPage& second = d.AddPage();
    TPDFAction& top = d.RegisterAction(std::make_unique<TPDFGoToPageAction>(second, 0));
    TPDFAction& middle = d.RegisterAction(std::make_unique<TPDFGoToPageAction>(first, 421));
    TPDFOutlines& o = d.Outlines();
    // Each title is handed over as bytes in a code page, together with a number. The read-back
    // below expects qpdf to report every title as UTF-8 text.
    TPDFOutlineNode& chinese = o.Add(nullptr, common::utf8ToAnsi("投标文件"), &top, 134);
    o.Add(&chinese, std::string("\x93\xFA\x96\x7B", 4), &middle, 128);  // Shift-JIS 日本
    o.Add(&chinese, std::string("\xC4\xE0", 2), nullptr, 204);          // Windows-1251 Да
    TPDFOutlineNode& gone = o.Add(nullptr, "Deleted with its child");
    o.Add(&gone, "Child of the deleted");
    o.Add(nullptr, "Last (plain)").Expanded = true;
    // Deleting a node removes its subtree with it. Of the six entries added, the two under gone
    // are removed, which leaves four.
    o.Delete(gone);
    EXPECT_EQ(o.Count(), 4);
    // Once deleted, the node is no longer in the tree, so a second Delete throws instead of being
    // ignored.
    EXPECT_EQ(Message([&] { o.Delete(gone); }), "Out of range");
  });
  common::Json j = pdftest::QpdfJson(path, "--json-key=outlines");
  const common::Json& outlines = At(j, "outlines");
  ASSERT_EQ(outlines.size(), 2u);
  EXPECT_EQ(At(outlines[0], "title").stringValue(), "投标文件");
  // The top entry's action targets the second page, and destpageposfrom1 counts pages from 1.
  EXPECT_EQ(At(outlines[0], "destpageposfrom1").asText(), "2");
  // The entry was never set Expanded, so qpdf reads it as closed.
  EXPECT_EQ(At(outlines[0], "open").asText(), "false");
  const common::Json& kids = At(outlines[0], "kids");
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(At(kids[0], "title").stringValue(), "日本");
  EXPECT_EQ(At(kids[0], "destpageposfrom1").asText(), "1");
  // The go-to-page action's second argument is written unchanged as the /FitH top value, and the
  // first page is object 2.
  EXPECT_EQ(At(kids[0], "dest").asText(), "[\"2 0 R\",\"\\/FitH\",421]");
  EXPECT_EQ(At(kids[1], "title").stringValue(), "Да");
  EXPECT_EQ(At(outlines[1], "title").stringValue(), "Last (plain)");
}

TEST(Outlines, ColoursAndStylesFromVersion14On) {
  struct Case {
    TPDFVersion version;
    bool written;
  };
  for (Case c : {Case{TPDFVersion::v13, false}, Case{TPDFVersion::v14, true}, Case{TPDFVersion::v16, true}}) {
    testutil::TempDir dir;
    std::string pdf = pdftest::WritePdf(
        dir / "c.pdf",
        [](TPDFDocument& d) {
          TPDFOutlineNode& n = d.Outlines().Add(nullptr, "Coloured");
          // The low byte holds red, which /C writes as its first component, 1.
          n.Color = 0x0000FF;  // red
          // osItalic alone writes /F 1, and adding osBold makes it 3, as the finds below expect.
          n.Style = osBold | osItalic;
          d.Outlines().Add(nullptr, "Plain").Style = osItalic;
        },
        [&](TPDFDocument& d) { d.SetVersion(c.version); });
    EXPECT_EQ(pdf.find("/Title (Coloured)\r\n/C [1 0 0 ]\r\n/F 3\r\n") != std::string::npos, c.written);
    EXPECT_EQ(pdf.find("/Title (Plain)\r\n/F 1\r\n") != std::string::npos, c.written);
    // Below version 1.4 no /C array appears anywhere in the file.
    EXPECT_EQ(pdf.find("/C [") == std::string::npos, !c.written);
  }
}

TEST(Outlines, NamedDestinationsAreSortedByName) {
  testutil::TempDir dir;
  auto path = dir / "dests.pdf";
  std::string pdf = pdftest::WritePdf(path, [](TPDFDocument& d) {
    d.AddPage();
    // The third argument is measured down from the top of the page. pdfinfo reports 100 on page 2
    // as FitH 742, and reports 0 as 842.
    d.AddNamedDestination("b", 1, 100);
    d.AddNamedDestination("a", 0, 0);
    d.AddNamedDestination("\xD6\xD0", 0, 842);  // a high byte sorts last
    // A duplicate name throws instead of replacing the first. Page indices are zero-based: 2 is
    // past the two pages and -1 is below the first.
    EXPECT_EQ(Message([&] { d.AddNamedDestination("a", 1, 0); }), "Destination name already exists");
    EXPECT_EQ(Message([&] { d.AddNamedDestination("c", 2, 0); }), "Out of range");
    EXPECT_EQ(Message([&] { d.AddNamedDestination("c", -1, 0); }), "Out of range");
  });
  // The single node's /Limits hold the smallest and the largest name, and its /Names array starts
  // with (a).
  const size_t tree = pdf.find("/Limits [\r\n (a) \r\n (\xD6\xD0) \r\n]\r\n/Names [ (a) ");
  ASSERT_NE(tree, std::string::npos);
  // Starting 30 bytes after the tree skips the high-byte name's copy inside /Limits, so this
  // compares positions within the /Names array.
  EXPECT_LT(pdf.find(" (b) ", tree), pdf.find(" (\xD6\xD0) ", tree + 30));
  EXPECT_NE(pdf.find("/Names "), std::string::npos);
  auto r = run("pdfinfo -dests " + shellQuote(path.string()));
  EXPECT_NE(r.output.find("   1 [ FitH  842               ] \"a\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("   2 [ FitH  742               ] \"b\""), std::string::npos) << r.output;
  // The high-byte name's destination, 842 from the top, becomes FitH 0 on page 1.
  EXPECT_NE(r.output.find("   1 [ FitH    0 "), std::string::npos) << r.output;
}

TEST(Outlines, EmbeddedFilesDetachEqualToTheOriginals) {
  testutil::TempDir dir;
  std::string big;
  for (int i = 0; i < 300000; ++i) big.push_back(static_cast<char>((i * 2654435761u) >> 13));
  auto bigFile = dir / "price.bin";
  auto chineseFile = dir / "投标.txt";
  auto emptyFile = dir / "empty.dat";
  testutil::writeFile(bigFile, big);
  testutil::writeFile(chineseFile, "报价 offer\r\n");
  testutil::writeFile(emptyFile, "");
  auto path = dir / "files.pdf";
  std::string pdf = pdftest::WritePdf(path, [&](TPDFDocument& d) {
    // Titles are added out of alphabetical order, and the tree written below is sorted by title.
    d.AddEmbeddedFile("z-price", bigFile);
    d.AddEmbeddedFile("a-offer", chineseFile);
    d.AddEmbeddedFile("m-empty", emptyFile);
    // A repeated title throws. A missing path and a directory both throw an error starting with
    // Cannot open file, which rfind at position 0 checks as a prefix.
    EXPECT_EQ(Message([&] { d.AddEmbeddedFile("a-offer", bigFile); }), "Embedded file title already exists");
    EXPECT_EQ(Message([&] { d.AddEmbeddedFile("none", dir / "missing.bin"); }).rfind("Cannot open file \"", 0), 0u);
    EXPECT_EQ(Message([&] { d.AddEmbeddedFile("folder", dir.path()); }).rfind("Cannot open file \"", 0), 0u);
  });
  // The tree in title order; the file names in the system code page.
  EXPECT_NE(pdf.find("/Names [ (a-offer) "), std::string::npos);
  EXPECT_LT(pdf.find("(m-empty)"), pdf.find("(z-price)"));
  // /F holds the file's own name converted from UTF-8, not the title given to AddEmbeddedFile.
  EXPECT_NE(pdf.find("/Type /Filespec /F (" + common::utf8ToAnsi("投标.txt") + ")"), std::string::npos);
  // /Params /Size records each file's length in bytes, including 0 for the empty file.
  EXPECT_NE(pdf.find("/Params <</Size 300000>>"), std::string::npos);
  EXPECT_NE(pdf.find("/Params <</Size 0>>"), std::string::npos);

  auto list = run("pdfdetach -list " + shellQuote(path.string())).output;
  EXPECT_NE(list.find("3 embedded files"), std::string::npos) << list;
  // pdfdetach numbers the files from 1 in tree order, so index 1 is a-offer, 2 is m-empty and 3 is
  // z-price.
  const struct {
    int index;
    std::filesystem::path original;
  } expected[] = {{1, chineseFile}, {2, emptyFile}, {3, bigFile}};
  for (const auto& e : expected) {
    auto out = dir / ("out" + std::to_string(e.index));
    auto r = run("pdfdetach -save " + std::to_string(e.index) + " -o " + shellQuote(out.string()) + " " +
                 shellQuote(path.string()) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Each saved file must match its source byte for byte, including the empty file and the
    // 300000-byte file.
    EXPECT_EQ(testutil::readFile(out), testutil::readFile(e.original)) << e.original;
  }
}

TEST(Outlines, AnEmbeddedFileGoneBeforeTheEndAbortsTheGeneration) {
  testutil::TempDir dir;
  auto file = dir / "vanishing.txt";
  testutil::writeFile(file, "x");
  TPDFDocument d(pdftest::FixedClock());
  auto path = dir / "x.pdf";
  d.SetFileName(path.string());
  d.BeginGeneration();
  d.AddEmbeddedFile("v", file);
  // The file is read only when the document is finished. Removing it after AddEmbeddedFile
  // therefore goes unnoticed until EndGeneration throws.
  std::filesystem::remove(file);
  EXPECT_EQ(Message([&] { d.EndGeneration(); }).rfind("Cannot open file \"" + file.string(), 0), 0u);
  EXPECT_TRUE(d.Aborted());
  // An aborted generation leaves neither the target PDF nor any other file behind in the
  // directory.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Outlines, NamesDictionaryNamesEveryTree) {
  testutil::TempDir dir;
  auto file = dir / "a.txt";
  testutil::writeFile(file, "a");
  auto path = dir / "names.pdf";
  std::string pdf = pdftest::WritePdf(path, [&](TPDFDocument& d) {
    d.AddNamedDestination("top", 0, 0);
    d.AddEmbeddedFile("a", file);
    d.JSFunctions().Add("f", "", "return 0;");
  });
  // Objects: 3 information, 4 resources, 5 content, 6 destination tree, 7 destination,
  // 8 file tree, 9 /Filespec dictionary, 10 file stream, 11 catalog, 12 names dictionary,
  // 13 JavaScript tree, 14 the function.
  EXPECT_NE(pdf.find("/Names 12 0 R\r\n>>"), std::string::npos);
  // The names dictionary lists /Dests, /JavaScript and /EmbeddedFiles in that order, each pointing
  // at its own tree.
  EXPECT_EQ(ObjectText(pdf, 12),
            "12 0 obj\r\n<</Dests 6 0 R\r\n/JavaScript 13 0 R\r\n/EmbeddedFiles 8 0 R\r\n>>\r\nendobj\r\n");
  // The empty second argument gives an empty parameter list. The body is wrapped in a named
  // function, with its parentheses escaped in the PDF string.
  EXPECT_NE(ObjectText(pdf, 14).find("/S /JavaScript /JS (function f\\(\\){return 0;}) \r\n"), std::string::npos);
  auto info = run("pdfinfo " + shellQuote(path.string())).output;
  EXPECT_NE(info.find("JavaScript:      yes"), std::string::npos);
  EXPECT_NE(run("pdfdetach -list " + shellQuote(path.string())).output.find("1 embedded files"), std::string::npos);
}
