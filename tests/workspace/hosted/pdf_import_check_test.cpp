// The check every PDF import makes before it copies: each kind of file it must refuse (no
// PDF, too large, cut short, no page, locked by a password) and the ones it must take (among
// them one with only an owner password), with the message each refusal shows.
#include <gtest/gtest.h>

#include <functional>

#include "support/pdf_kinds.h"
#include "support/testutil.h"
#include "workspace/hosted/pdf_import_check.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

// clang-format off
struct Case {
  const char* kind;
  std::function<fs::path(const fs::path& dir)> make;
  PdfImportProblem problem;
  const char* message;  // for a file named "文件.pdf"; the server allows 1 MiB
};

const Case kCases[] = {
  {"sound", [](const fs::path& d) { return pdfkinds::write(d / "文件.pdf", pdfkinds::soundPdf(2)); },
   PdfImportProblem::None, ""},
  {"sound, exactly the limit", [](const fs::path& d) { return pdfkinds::write(d / "文件.pdf", pdfkinds::soundPdf(1, 1048576)); },
   PdfImportProblem::None, ""},
  {"owner password only", [](const fs::path& d) { return pdfkinds::encryptedPdf(d / "文件.pdf", "", "owner"); },
   PdfImportProblem::None, ""},
  {"text under a PDF name", [](const fs::path& d) { return pdfkinds::write(d / "文件.pdf", "plain text"); },
   PdfImportProblem::NotPdf, "不是有效的PDF文件，无法导入！"},
  {"PDF 2.0 header", [](const fs::path& d) { return pdfkinds::write(d / "文件.pdf", "%PDF-2.0\n%%EOF\n"); },
   PdfImportProblem::NotPdf, "不是有效的PDF文件，无法导入！"},
  {"one byte over the limit", [](const fs::path& d) { return pdfkinds::write(d / "文件.pdf", pdfkinds::soundPdf(1, 1048577)); },
   PdfImportProblem::TooLarge, "文件大小不得超过1兆！"},
  {"no page", [](const fs::path& d) { return pdfkinds::write(d / "文件.pdf", pdfkinds::soundPdf(0)); },
   PdfImportProblem::NoPage, "“文件.pdf”不是有效的PDF文件（没有页面），无法导入！"},
  {"cut short", [](const fs::path& d) { return pdfkinds::write(d / "文件.pdf", pdfkinds::cutShortPdf()); },
   PdfImportProblem::Damaged, "“文件.pdf”不是有效的PDF文件（文件已损坏），无法导入！"},
  {"cut just before its end marker", [](const fs::path& d) {
     std::string whole = pdfkinds::soundPdf(3);
     return pdfkinds::write(d / "文件.pdf", whole.substr(0, whole.rfind("%%EOF")));
   },
   PdfImportProblem::Damaged, "“文件.pdf”不是有效的PDF文件（文件已损坏），无法导入！"},
  {"a header and nothing else", [](const fs::path& d) { return pdfkinds::write(d / "文件.pdf", "%PDF-1.4\n%%EOF\n"); },
   PdfImportProblem::Damaged, "“文件.pdf”不是有效的PDF文件（文件已损坏），无法导入！"},
  // The same length keeps every cross-reference offset right.
  {"a page with no size", [](const fs::path& d) {
     std::string whole = pdfkinds::soundPdf(2);
     return pdfkinds::write(d / "文件.pdf", whole.replace(whole.rfind("/MediaBox"), 9, "/MediaBix"));
   },
   PdfImportProblem::Damaged, "“文件.pdf”不是有效的PDF文件（文件已损坏），无法导入！"},
  {"user password", [](const fs::path& d) { return pdfkinds::encryptedPdf(d / "文件.pdf", "user", "owner"); },
   PdfImportProblem::NeedsPassword, "“文件.pdf”不是有效的PDF文件（需要密码才能打开），无法导入！"},
};
// clang-format on

TEST(PdfImportCheck, TellsEachKindOfFileAndNamesTheReason) {
  ASSERT_EQ(pdfkinds::soundPdf(1, 1048576).size(), 1048576u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind);
    testutil::TempDir dir;
    fs::path file = c.make(dir.path());
    EXPECT_EQ(checkPdfForImport(file, 1), c.problem);
    EXPECT_EQ(pdfImportRefusal(c.problem, file, 1), c.message);
    std::optional<std::string> refusal = refusePdfImport(file, 1);
    EXPECT_EQ(refusal.value_or(""), c.message);
    // The outside reader agrees on what opens: qpdf reads the sound ones without a password.
    if (c.problem == PdfImportProblem::None) {
      EXPECT_EQ(testutil::run("qpdf --check " + testutil::shellQuote(file.string()) + " >/dev/null 2>&1").exitCode, 0);
    }
  }
}

TEST(PdfImportCheck, AFileThatCannotBeReadIsAnErrorNotAVerdict) {
  testutil::TempDir dir;
  EXPECT_THROW(checkPdfForImport(dir / "gone.pdf", 1), std::runtime_error);
  EXPECT_THROW(checkPdfForImport(dir.path(), 1), std::runtime_error);
}

TEST(PdfImportCheck, AttachmentsAreHeldToItByTheirExtension) {
  EXPECT_TRUE(isPdfAttachment("/x/合同.pdf"));
  EXPECT_TRUE(isPdfAttachment("/x/SCAN.PDF"));
  EXPECT_FALSE(isPdfAttachment("/x/scan.jpg"));
  EXPECT_FALSE(isPdfAttachment("/x/pdf"));
}

}  // namespace
