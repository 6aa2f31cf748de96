// A document that carries a digital signature (an electronic business licence, signed at test
// time with openssl) imported into an "HRPT" classic package and sealed, in the program as
// main() builds it, through the windows alone: the import's watermark and the seal are
// appended as updates, so the licence's bytes stay the first bytes of the copy and its
// signature verifies after each step (openssl, pdfsig); the copy passes qpdf --check and shows
// the watermark and the seal. A document with a damaged cross-reference, or one that reads only
// with a warning (a content stream's /Length wrong), is imported only after the user agreed to
// have it written anew, and its copy keeps every page's text; one that numbers its objects as
// no sound PDF does is refused, and so is one whose pages draw with an object the file does not
// hold (the message names the page). A seal on a page that shares its annotation array with
// another shows on its own page only, as mupdf reads them (documents made by
// tests/support/damaged_pdfs.py).
#include <QListWidget>
#include <gtest/gtest.h>

#include "core/ui.h"
#include "platform/signed_pdf_fixture.h"
#include "platform/softca/pdf_sealer.h"
#include "platform/softca_fixtures.h"
#include "support/classic_steps.h"
#include "support/program_fixture.h"
#include "support/sim_guides.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProject = "福州市数据中心设备采购项目";  // an "HRPT" classic package
constexpr const char* kDamagedQuestion =
    "该PDF文件的结构已损坏，无法在保留原文件内容的情况下追加写入。继续将重写整个文件。是否继续？";

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string pageText(const fs::path& pdf, int page) {
  std::string text;
  for (char c : softca_fixtures::pdfText(pdf, page))
    if (c != ' ' && c != '\n' && c != '\f') text += c;
  return text;
}

class SignedDocumentImport : public ::testing::Test {
 protected:
  testsim::SimProcess sim;
  programtest::ProgramFolder folders{sim};
  programtest::ProgramRun j{folders};
  programtest::ClassicSteps steps{j, "HRPT", "介质盖章"};

  QListWidget* documents() { return j.child<QListWidget>("ListView1"); }

  // The signature over the licence's revision verifies, and the file still begins with it.
  void signatureHolds(const fs::path& copy, const std::string& licence) {
    signedpdf::Verdict v = signedpdf::verify(copy, folders.work);
    EXPECT_TRUE(v.valid) << v.detail;
    EXPECT_EQ(v.signedEnd, licence.size());
    EXPECT_TRUE(startsWith(testutil::readFile(copy), licence));
    EXPECT_TRUE(softca_fixtures::qpdfCheck(copy));
    if (testutil::haveTool("pdfsig")) {
      auto sig = testutil::run("pdfsig " + testutil::shellQuote(copy.string()) + " 2>&1");
      EXPECT_NE(sig.output.find("Signature is Valid"), std::string::npos) << sig.output;
    }
  }
};

TEST_F(SignedDocumentImport, WatermarkAndSealKeepTheLicencesSignature) {
  const fs::path licence = folders.userPdf("营业执照.pdf", 2);
  const signedpdf::Signer issuer = signedpdf::makeSigner(folders.work);
  ASSERT_FALSE(issuer.key.empty());
  ASSERT_EQ(signedpdf::sign(licence, issuer, folders.work), "");
  const std::string signedLicence = testutil::readFile(licence);
  ASSERT_TRUE(signedpdf::verify(licence, folders.work).valid);
  const fs::path damaged = folders.userPdf("资质证明.pdf", 2);
  {
    std::string bytes = testutil::readFile(damaged);
    bytes.insert(bytes.find('\n') + 1, "% a line its cross-reference does not know\n");
    testutil::writeFile(damaged, bytes);
  }

  j.run([&](programtest::ProgramRun& r) {
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kProject));
    EXPECT_EQ(r.messages(), std::vector<std::string>{simguide::shownFor(kProject)});

    // Imported (and watermarked) and assigned to the review part.
    ASSERT_NO_FATAL_FAILURE(steps.clickNode("资格审查"));
    r.ui.files.push_back(licence);
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(0));
    ASSERT_EQ(documents()->count(), 2) << r.lastMessage();
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(1));
    EXPECT_EQ(r.messages(), std::vector<std::string>{});
    const fs::path copy = steps.node("资格审查")->request()->bookMark;
    ASSERT_EQ(copy.parent_path(), r.package().bidFolder());
    ASSERT_NO_FATAL_FAILURE(signatureHolds(copy, signedLicence));
    const std::string org = r.program().session().orgName;
    ASSERT_FALSE(org.empty());
    for (int page = 1; page <= 2; ++page) EXPECT_NE(pageText(copy, page).find(org), std::string::npos) << page;
    const std::string watermarked = testutil::readFile(copy);

    // Sealed with the key through the frame's tool.
    ASSERT_NO_FATAL_FAILURE(steps.sealShown(copy));
    EXPECT_EQ(r.messages(), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(signatureHolds(copy, signedLicence));
    EXPECT_TRUE(startsWith(testutil::readFile(copy), watermarked));
    EXPECT_EQ(softca::countSeals(copy), 1);

    // The damaged document: asked before its copy is written anew. No: not imported.
    r.ui.files.push_back(damaged);
    r.ui.answers = {Answer::No};
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(0));
    EXPECT_EQ(r.messages(), (std::vector<std::string>{kDamagedQuestion, "添加水印失败！导入文件失败"}));
    EXPECT_EQ(documents()->count(), 2);
    // Yes: imported, its copy sound and watermarked.
    r.ui.files.push_back(damaged);
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(0));
    EXPECT_EQ(r.messages(), std::vector<std::string>{kDamagedQuestion});
    ASSERT_EQ(documents()->count(), 3);
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(2));  // now the review part's document
    const fs::path repaired = steps.node("资格审查")->request()->bookMark;
    ASSERT_NE(repaired, copy);
    EXPECT_TRUE(softca_fixtures::qpdfCheck(repaired));
    EXPECT_NE(pageText(repaired, 2).find(org), std::string::npos);
    EXPECT_EQ(r.messages(), std::vector<std::string>{});
  });
}

TEST_F(SignedDocumentImport, AFileReadOnlyWithAWarningIsAskedForAndKeepsItsPages) {
  const fs::path made = folders.work / "made";
  auto script = testutil::run(
      "/usr/bin/python3 " + testutil::shellQuote(std::string(QUENBY_SOURCE_DIR) + "/tests/support/damaged_pdfs.py") +
      " " + testutil::shellQuote(made.string()) + " stream-length-too-long stream-generation-70000 2>&1");
  ASSERT_EQ(script.exitCode, 0) << script.output;
  const fs::path wrongLength = folders.outside / "技术方案.pdf", hostile = folders.outside / "报价说明.pdf";
  fs::copy_file(made / "stream-length-too-long.pdf", wrongLength);
  fs::copy_file(made / "stream-generation-70000.pdf", hostile);

  j.run([&](programtest::ProgramRun& r) {
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kProject));
    EXPECT_EQ(r.messages(), std::vector<std::string>{simguide::shownFor(kProject)});
    ASSERT_NO_FATAL_FAILURE(steps.clickNode("资格审查"));

    // Numbers no sound PDF has: refused with the import's message, nothing asked.
    r.ui.files.push_back(hostile);
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(0));
    EXPECT_EQ(r.messages(), std::vector<std::string>{"“报价说明.pdf”不是有效的PDF文件（文件已损坏），无法导入！"});
    EXPECT_EQ(documents()->count(), 1);

    // A stream of the wrong length: asked; no leaves nothing imported.
    r.ui.files.push_back(wrongLength);
    r.ui.answers = {Answer::No};
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(0));
    EXPECT_EQ(r.messages(), (std::vector<std::string>{kDamagedQuestion, "添加水印失败！导入文件失败"}));
    EXPECT_EQ(documents()->count(), 1);
    // Yes: its copy is sound, watermarked, and every page keeps its own text.
    r.ui.files.push_back(wrongLength);
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(0));
    EXPECT_EQ(r.messages(), std::vector<std::string>{kDamagedQuestion});
    ASSERT_EQ(documents()->count(), 2);
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(1));
    const fs::path copy = steps.node("资格审查")->request()->bookMark;
    EXPECT_TRUE(softca_fixtures::qpdfCheck(copy));
    const std::string org = r.program().session().orgName;
    for (int page = 1; page <= 3; ++page) {
      EXPECT_NE(pageText(copy, page).find("Originalpage" + std::to_string(page)), std::string::npos) << page;
      EXPECT_NE(pageText(copy, page).find(org), std::string::npos) << page;
    }
    // Sealed through the frame's tool: an update now, asked nothing.
    const std::string watermarked = testutil::readFile(copy);
    ASSERT_NO_FATAL_FAILURE(steps.sealShown(copy));
    EXPECT_EQ(r.messages(), std::vector<std::string>{});
    EXPECT_TRUE(startsWith(testutil::readFile(copy), watermarked));
    EXPECT_TRUE(softca_fixtures::qpdfCheck(copy));
    EXPECT_NE(pageText(copy, 1).find("Originalpage1"), std::string::npos);
  });
}

TEST_F(SignedDocumentImport, APageDrawingWithWhatTheFileLacksIsRefusedAndASealStaysOnItsPage) {
  if (!testutil::haveTool("mutool")) GTEST_SKIP() << "mutool is not installed";
  const fs::path made = folders.work / "made";
  auto script = testutil::run("/usr/bin/python3 " +
                              testutil::shellQuote(std::string(QUENBY_SOURCE_DIR) + "/tests/support/damaged_pdfs.py") +
                              " " + testutil::shellQuote(made.string()) + " table-font-free table-shared-annots 2>&1");
  ASSERT_EQ(script.exitCode, 0) << script.output;
  const fs::path fontFree = folders.outside / "技术方案.pdf", shared = folders.outside / "商务文件.pdf";
  fs::copy_file(made / "table-font-free.pdf", fontFree);
  fs::copy_file(made / "table-shared-annots.pdf", shared);
  const std::string fontFreeBytes = testutil::readFile(fontFree);

  j.run([&](programtest::ProgramRun& r) {
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kProject));
    EXPECT_EQ(r.messages(), std::vector<std::string>{simguide::shownFor(kProject)});
    ASSERT_NO_FATAL_FAILURE(steps.clickNode("资格审查"));

    // The font all pages draw with is listed free: refused, naming the first page, asked nothing.
    r.ui.files.push_back(fontFree);
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(0));
    EXPECT_EQ(r.messages(), std::vector<std::string>{
                                "“技术方案.pdf”不是有效的PDF文件（文件已损坏，第1页的内容无法完整读取），无法导入！"});
    EXPECT_EQ(documents()->count(), 1);
    EXPECT_EQ(testutil::readFile(fontFree), fontFreeBytes);

    // Pages 1 and 2 share one annotation array: imported and watermarked as an update.
    r.ui.files.push_back(shared);
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(0));
    EXPECT_EQ(r.messages(), std::vector<std::string>{});
    ASSERT_EQ(documents()->count(), 2);
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(1));
    const fs::path copy = steps.node("资格审查")->request()->bookMark;
    ASSERT_EQ(copy.parent_path(), r.package().bidFolder());
    const std::string note = "Text:Shared note";
    EXPECT_EQ(softca_fixtures::mutoolAnnotations(copy), (std::vector<std::string>{note, note, ""}));

    // The seal on page 1 is on page 1 alone.
    ASSERT_NO_FATAL_FAILURE(steps.sealShown(copy));
    EXPECT_EQ(r.messages(), std::vector<std::string>{});
    const std::vector<std::string> annotations = softca_fixtures::mutoolAnnotations(copy);
    ASSERT_EQ(annotations.size(), 3u);
    EXPECT_EQ(annotations[0].rfind(note + "|Stamp:", 0), 0u) << annotations[0];
    EXPECT_EQ(annotations[1], note);
    EXPECT_EQ(annotations[2], "");
    const std::vector<softca::SealRecord> seals = softca::listSeals(copy);
    ASSERT_EQ(seals.size(), 1u);
    EXPECT_EQ(seals[0].pages, std::vector<int>{1});
    const std::string org = r.program().session().orgName;
    for (int page = 1; page <= 3; ++page) {
      EXPECT_NE(pageText(copy, page).find("Originalpage" + std::to_string(page)), std::string::npos) << page;
      EXPECT_NE(pageText(copy, page).find(org), std::string::npos) << page;
    }
    EXPECT_TRUE(softca_fixtures::qpdfCheck(copy));
  });
}

}  // namespace
