// Watermarks and seals go into a PDF as updates appended to it: a document signed at test time
// (openssl) keeps its signed revision byte for byte and its signature verifies after the
// import's watermark, a seal and its removal, for a classic cross-reference and a
// cross-reference stream; encrypted and linearized documents take updates that read back; a
// document whose cross-reference is damaged is written anew only when the writer agrees; a
// full disk leaves the document whole. Checked with openssl, pdfsig, qpdf, pdftotext and
// pdftoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>

#include "platform/signed_pdf_fixture.h"
#include "platform/softca/pdf_sealer.h"
#include "platform/softca_fixtures.h"
#include "support/document_writer_fake.h"
#include "support/testutil.h"

using namespace quenby::softca;
using softca_fixtures::qpdfCheck;
using softca_fixtures::writePdf;
using testutil::readFile;
using testutil::shellQuote;
namespace fs = std::filesystem;

namespace {

SealLook drawnSeal() { return SealLook{"福州测试有限公司", std::nullopt, "AB12"}; }

const WatermarkStyle kFirstText{20.0, 45, 400, 0.3}, kSecondText{20.0, 45, 200, 0.3};

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The page's text without the breaks that slanted text gets.
std::string pageText(const fs::path& pdf, int page) {
  std::string text;
  for (char c : softca_fixtures::pdfText(pdf, page))
    if (c != ' ' && c != '\n' && c != '\f') text += c;
  return text;
}

// Red pixels of the page rendered at 72 dpi along the seal ring's left edge, for a seal
// centred at (x, y) from the top-left.
int redOnRing(const fs::path& pdf, const fs::path& work, int page, int x, int y) {
  const fs::path picture = work / "ring";
  auto r = testutil::run("pdftoppm -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile " +
                         shellQuote(pdf.string()) + " " + shellQuote(picture.string()));
  if (r.exitCode != 0) return -1;
  const std::string ppm = readFile(picture.string() + ".ppm");
  size_t header = 0;
  for (int lines = 0; lines < 3 && header < ppm.size(); ++header)
    if (ppm[header] == '\n') ++lines;
  const int width = 595, left = x - static_cast<int>(kSealSize / 2);
  int red = 0;
  for (int px = left - 2; px <= left + 10; ++px) {
    size_t o = header + (static_cast<size_t>(y) * width + static_cast<size_t>(px)) * 3;
    if (o + 2 >= ppm.size()) break;
    auto c = [&](size_t i) { return static_cast<unsigned char>(ppm[o + i]); };
    red += c(0) > 150 && c(1) < 100 && c(2) < 100;
  }
  return red;
}

int filesIn(const fs::path& dir) {
  int n = 0;
  for (auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

// ---- a signed document ----------------------------------------------------------------------

struct Original {
  const char* name;
  bool xrefStream;  // the original's cross-reference is a stream (qpdf's object streams)
};

class SignedDocument : public ::testing::TestWithParam<Original> {
 protected:
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  fs::path pdf = dir / "营业执照.pdf";

  void SetUp() override {
    writePdf(pdf, 2);
    if (GetParam().xrefStream) {
      const fs::path plain = dir / "plain.pdf";
      fs::rename(pdf, plain);
      ASSERT_EQ(testutil::run("qpdf --object-streams=generate " + shellQuote(plain.string()) + " " +
                              shellQuote(pdf.string()))
                    .exitCode,
                0);
      fs::remove(plain);
    }
    signedpdf::Signer signer = signedpdf::makeSigner(dir.path());
    ASSERT_FALSE(signer.key.empty());
    ASSERT_EQ(signedpdf::sign(pdf, signer, dir.path()), "");
    ASSERT_EQ(signedpdf::lastXrefIsStream(readFile(pdf)), GetParam().xrefStream);
  }

  // The signature verifies, over the revision it signed, which the file still begins with.
  void signatureHolds(const std::string& signedRevision) {
    signedpdf::Verdict v = signedpdf::verify(pdf, dir.path());
    EXPECT_TRUE(v.valid) << v.detail;
    EXPECT_EQ(v.signedEnd, signedRevision.size());
    const std::string now = readFile(pdf);
    EXPECT_TRUE(startsWith(now, signedRevision));
    // The new section is of the kind the last one was; qpdf reads the whole file cleanly.
    EXPECT_EQ(signedpdf::lastXrefIsStream(now), GetParam().xrefStream);
    EXPECT_TRUE(qpdfCheck(pdf));
    if (testutil::haveTool("pdfsig")) {
      auto sig = testutil::run("pdfsig " + shellQuote(pdf.string()) + " 2>&1");
      EXPECT_NE(sig.output.find("Signature is Valid"), std::string::npos) << sig.output;
    }
  }
};

TEST_P(SignedDocument, WatermarkSealAndRemovalKeepTheSignedRevision) {
  const std::string signedRevision = readFile(pdf);
  ASSERT_NO_FATAL_FAILURE(signatureHolds(signedRevision));

  // The import's watermark: two texts on every page.
  addWatermark(pdf, 1, 2, "投标专用 2024-05-20 09:30:00", kFirstText, writer);
  addWatermark(pdf, 1, 2, "福州闽江数据科技有限公司", kSecondText, writer);
  const std::string watermarked = readFile(pdf);
  ASSERT_NO_FATAL_FAILURE(signatureHolds(signedRevision));
  EXPECT_TRUE(startsWith(watermarked, signedRevision));
  for (int page = 1; page <= 2; ++page) {
    std::string text = pageText(pdf, page);
    EXPECT_NE(text.find("投标专用2024-05-2009:30:00"), std::string::npos) << text;
    EXPECT_NE(text.find("福州闽江数据科技有限公司"), std::string::npos) << text;
    EXPECT_NE(text.find("Page" + std::to_string(page)), std::string::npos) << text;
  }

  // A seal, shown where it was placed.
  const std::string id = placeSeal(pdf, {1, 300, 400}, drawnSeal(), writer);
  const std::string sealed = readFile(pdf);
  ASSERT_NO_FATAL_FAILURE(signatureHolds(signedRevision));
  EXPECT_TRUE(startsWith(sealed, watermarked));
  ASSERT_EQ(listSeals(pdf).size(), 1u);
  EXPECT_EQ(listSeals(pdf)[0].holder, "福州测试有限公司");
  if (testutil::haveTool("pdftoppm")) {
    EXPECT_GT(redOnRing(pdf, dir.path(), 1, 300, 400), 0);
  }

  // A seal across the pages, then both taken off again: updates as well.
  placeSealAcrossPages(pdf, 400, drawnSeal(), writer);
  EXPECT_EQ(countSeals(pdf), 2);
  EXPECT_TRUE(removeSeal(pdf, id, writer));
  const std::string unsealed = readFile(pdf);
  ASSERT_NO_FATAL_FAILURE(signatureHolds(signedRevision));
  EXPECT_TRUE(startsWith(unsealed, sealed));
  EXPECT_EQ(countSeals(pdf), 1);
  EXPECT_TRUE(writer.asked.empty());
}

INSTANTIATE_TEST_SUITE_P(Originals, SignedDocument,
                         ::testing::Values(Original{"ClassicXref", false}, Original{"XrefStream", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- documents as other writers leave them ------------------------------------------------

struct Written {
  const char* name;
  const char* qpdfOptions;  // how qpdf writes the original; encrypted ones open without a password
  bool encrypted;
};

class WrittenDocument : public ::testing::TestWithParam<Written> {};

TEST_P(WrittenDocument, TakesUpdatesThatReadBack) {
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  const fs::path plain = dir / "plain.pdf", pdf = dir / "doc.pdf";
  writePdf(plain, 2);
  auto made = testutil::run(std::string("qpdf ") + GetParam().qpdfOptions + " " + shellQuote(plain.string()) + " " +
                            shellQuote(pdf.string()) + " 2>&1");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string before = readFile(pdf);

  addWatermark(pdf, 1, 2, "投标专用", kFirstText, writer);
  placeSeal(pdf, {2, 300, 400}, drawnSeal(), writer);
  EXPECT_TRUE(startsWith(readFile(pdf), before));
  EXPECT_TRUE(qpdfCheck(pdf));
  // Encrypted ones stay so; the new strings and streams read back.
  EXPECT_EQ(testutil::run("qpdf --requires-password " + shellQuote(pdf.string())).exitCode,
            GetParam().encrypted ? 3 : 2);
  auto seals = listSeals(pdf);
  ASSERT_EQ(seals.size(), 1u);
  EXPECT_EQ(seals[0].holder, "福州测试有限公司");
  EXPECT_EQ(seals[0].pages, std::vector<int>{2});
  for (int page = 1; page <= 2; ++page) {
    EXPECT_NE(pageText(pdf, page).find("投标专用"), std::string::npos) << page;
    EXPECT_NE(pageText(pdf, page).find("Page" + std::to_string(page)), std::string::npos) << page;
  }
  EXPECT_TRUE(writer.asked.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Writers, WrittenDocument, ::testing::Values(
    Written{"Rc4_40",           "--allow-weak-crypto --encrypt '' owner 40 --",               true},
    Written{"Rc4_128",          "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --",  true},
    Written{"Aes128",           "--encrypt '' owner 128 --use-aes=y --",                      true},
    Written{"Aes256",           "--encrypt '' owner 256 --",                                  true},
    Written{"Aes256XrefStream", "--object-streams=generate --encrypt '' owner 256 --",        true},
    Written{"Linearized",       "--linearize",                                                false},
    Written{"Compressed",       "--compress-streams=y --object-streams=generate --linearize", false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- damaged documents ----------------------------------------------------------------------

// Bytes put in after the header shift every object from where the cross-reference says it is:
// a reader has to rebuild the cross-reference to read the file.
void shiftObjects(const fs::path& pdf) {
  std::string bytes = readFile(pdf);
  bytes.insert(bytes.find('\n') + 1, "% a line the cross-reference does not know\n");
  testutil::writeFile(pdf, bytes);
}

TEST(DamagedDocument, IsWrittenAnewOnlyWhenTheWriterAgrees) {
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  const fs::path pdf = dir / "doc.pdf";
  writePdf(pdf, 2);
  shiftObjects(pdf);
  const std::string damaged = readFile(pdf);

  EXPECT_THROW(placeSeal(pdf, {1, 300, 400}, drawnSeal(), writer), RewriteDeclined);
  EXPECT_THROW(addWatermark(pdf, 1, 2, "投标专用", kFirstText, writer), RewriteDeclined);
  EXPECT_EQ(readFile(pdf), damaged);
  EXPECT_EQ(filesIn(dir.path()), 1);
  ASSERT_EQ(writer.asked.size(), 2u);
  EXPECT_EQ(writer.asked[0], std::make_pair(pdf, false));

  writer.allowRewrite = true;
  placeSeal(pdf, {1, 300, 400}, drawnSeal(), writer);
  EXPECT_EQ(writer.asked.size(), 3u);
  EXPECT_TRUE(qpdfCheck(pdf));
  EXPECT_EQ(countSeals(pdf), 1);
  // Written anew, the document takes the next change as an update, without a question.
  const std::string repaired = readFile(pdf);
  addWatermark(pdf, 1, 2, "投标专用", kFirstText, writer);
  EXPECT_TRUE(startsWith(readFile(pdf), repaired));
  EXPECT_EQ(writer.asked.size(), 3u);
  EXPECT_NE(pageText(pdf, 2).find("投标专用"), std::string::npos);
}

TEST(DamagedDocument, ThatCarriesASignatureSaysSo) {
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  const fs::path pdf = dir / "licence.pdf";
  writePdf(pdf, 1);
  signedpdf::Signer signer = signedpdf::makeSigner(dir.path());
  ASSERT_EQ(signedpdf::sign(pdf, signer, dir.path()), "");
  shiftObjects(pdf);
  EXPECT_THROW(placeSeal(pdf, {1, 300, 400}, drawnSeal(), writer), RewriteDeclined);
  ASSERT_EQ(writer.asked.size(), 1u);
  EXPECT_TRUE(writer.asked[0].second);
}

// ---- a written file that does not read back --------------------------------------------------

struct Tampering {
  const char* name;
  bool damaged;  // a damaged document, written anew
  std::function<void(std::string& written)> alter;
};

void replaceFirst(std::string& bytes, const std::string& what, const std::string& with) {
  if (size_t at = bytes.find(what); at != std::string::npos) bytes.replace(at, what.size(), with);
}

bool isUpdate(const std::string& bytes) { return bytes.find("%PDF-") == std::string::npos; }

class UnsoundWrite : public ::testing::TestWithParam<Tampering> {};

TEST_P(UnsoundWrite, IsNotKeptAndNothingReportsSuccess) {
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  writer.allowRewrite = true;
  const fs::path pdf = dir / "doc.pdf";
  writePdf(pdf, 2);
  if (GetParam().damaged) shiftObjects(pdf);
  const std::string before = readFile(pdf);
  writer.alter = GetParam().alter;
  try {
    addWatermark(pdf, 1, 2, "投标专用", kFirstText, writer);
    ADD_FAILURE() << "reported success";
  } catch (const SealError& e) {
    EXPECT_EQ(std::string(e.what()), "PDF文件处理失败");
  }
  EXPECT_EQ(readFile(pdf), before);
  EXPECT_EQ(filesIn(dir.path()), 1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Writes, UnsoundWrite, ::testing::Values(
    // Page 1 draws other text, all else as it was: only the pages' contents tell.
    Tampering{"APageDrawsOtherwiseUnderTheUpdate", false, [](std::string& b) { replaceFirst(b, "(Page 1)", "(Pxge 1)"); }},
    Tampering{"APageDrawsOtherwiseWrittenAnew",    true,  [](std::string& b) { replaceFirst(b, "(Page 1)", "(Pxge 1)"); }},
    Tampering{"TheUpdateIsCutShort",               false, [](std::string& b) { if (isUpdate(b)) b.resize(b.size() - 20); }},
    Tampering{"AnObjectIsNotWhereTheUpdateSays",   false, [](std::string& b) { if (isUpdate(b)) b.insert(0, "x"); }},
    Tampering{"AStreamLengthIsWrong",              false, [](std::string& b) { if (isUpdate(b)) replaceFirst(b, "stream\n", "stream\nxx"); }}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(DamagedDocument, EncryptedIsWrittenAnewEncryptedWithEveryPage) {
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  writer.allowRewrite = true;
  const fs::path plain = dir / "plain.pdf", pdf = dir / "doc.pdf";
  writePdf(plain, 2);
  auto made = testutil::run("qpdf --encrypt '' owner 256 -- " + shellQuote(plain.string()) + " " +
                            shellQuote(pdf.string()) + " 2>&1");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  fs::remove(plain);
  shiftObjects(pdf);

  addWatermark(pdf, 1, 2, "投标专用", kFirstText, writer);
  EXPECT_EQ(writer.asked.size(), 1u);
  EXPECT_TRUE(qpdfCheck(pdf));
  EXPECT_EQ(testutil::run("qpdf --requires-password " + shellQuote(pdf.string())).exitCode, 3);
  for (int page = 1; page <= 2; ++page) {
    EXPECT_NE(pageText(pdf, page).find("投标专用"), std::string::npos) << page;
    EXPECT_NE(pageText(pdf, page).find("Page" + std::to_string(page)), std::string::npos) << page;
  }
  placeSeal(pdf, {1, 300, 400}, drawnSeal(), writer);
  EXPECT_EQ(writer.asked.size(), 1u);
  EXPECT_EQ(countSeals(pdf), 1);
}

// ---- a full disk ----------------------------------------------------------------------------

struct WriteFailure {
  const char* name;
  int error;
  long room;     // bytes the disk still takes, counted from the document's size
  bool damaged;  // a damaged document written anew
};

class FailedWrite : public ::testing::TestWithParam<WriteFailure> {};

TEST_P(FailedWrite, LeavesTheDocumentWholeAndSaysWhy) {
  const WriteFailure& c = GetParam();
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  writer.allowRewrite = true;
  const fs::path pdf = dir / "技术方案.pdf";
  writePdf(pdf, 2);
  if (c.damaged) shiftObjects(pdf);
  const std::string before = readFile(pdf);
  writer.failure = c.error;
  writer.room = static_cast<size_t>(std::max(0L, static_cast<long>(before.size()) + c.room));
  const bool full = c.error == ENOSPC || c.error == EDQUOT;
  try {
    placeSeal(pdf, {1, 300, 400}, drawnSeal(), writer);
    ADD_FAILURE() << "sealed on a failing disk";
  } catch (const DiskFull& e) {
    EXPECT_TRUE(full);
    EXPECT_EQ(std::string(e.what()), "磁盘空间不足，无法写入文件：" + pdf.string());
  } catch (const SealError& e) {
    EXPECT_FALSE(full);
    EXPECT_EQ(std::string(e.what()), "PDF文件写入失败: " + pdf.string());
  }
  EXPECT_EQ(readFile(pdf), before);
  EXPECT_EQ(filesIn(dir.path()), 1);  // no half-written file left beside it
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Disks, FailedWrite, ::testing::Values(
    WriteFailure{"FullBeforeTheFirstByte", ENOSPC, -100000, false},
    WriteFailure{"FullWhileCopying",       ENOSPC, -200,    false},
    WriteFailure{"FullWhileAppending",     ENOSPC, 100,     false},
    WriteFailure{"QuotaExceeded",          EDQUOT, -200,    false},
    WriteFailure{"FullWhileWritingAnew",   ENOSPC, -200,    true},
    WriteFailure{"OtherFailure",           EIO,    -200,    false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
