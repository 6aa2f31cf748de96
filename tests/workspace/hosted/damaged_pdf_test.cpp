// Damaged and hostile PDFs that readers still open (made by tests/support/damaged_pdfs.py from
// one sound three-page document): each is refused by the import check with its message, or
// written whole once the rewrite question is answered yes, or appended to. After every change
// that succeeds, `qpdf --check` passes and two readers (pdftotext, and mupdf where installed)
// still find each page's own text; when the question is answered no, or the file cannot be
// read, or a page draws with an object the file does not hold (which no change could keep),
// the file stays byte for byte and nothing reports success. The watermark, a seal and a seal
// across the pages are each judged. Pages that share one /Annots array each keep their own
// annotations through a seal, a seal across the pages and their removal (read by mupdf).
#include <gtest/gtest.h>

#include <optional>

#include "platform/softca/pdf_sealer.h"
#include "platform/softca_fixtures.h"
#include "support/document_writer_fake.h"
#include "support/testutil.h"
#include "workspace/hosted/pdf_import_check.h"

using namespace quenby;
using namespace quenby::softca;
using testutil::readFile;
using testutil::shellQuote;
namespace fs = std::filesystem;

namespace {

enum class Change {
  Appended,    // taken as an update, without a question
  AskedFirst,  // asked before it is written whole; read back, it takes updates again
  Unreadable,  // no change can read it: refused, nothing asked
  PageLost,    // a page draws with what the file does not hold: refused naming it, nothing asked
};

struct Case {
  const char* file;  // made by damaged_pdfs.py
  bool importRefused;
  Change change;
  int damagedPage = 0;  // named by the refusals
};

// clang-format off
const Case kCases[] = {
  {"table-sound",                false, Change::Appended},
  {"stream-sound",               false, Change::Appended},
  // One content stream or page unreadable without recovery: qpdf reads it as null.
  {"table-length-too-long",      false, Change::AskedFirst},
  {"stream-length-too-long",     false, Change::AskedFirst},
  {"table-length-too-short",     false, Change::AskedFirst},
  {"stream-length-too-short",    false, Change::AskedFirst},
  {"table-content-offset",       false, Change::AskedFirst},
  {"stream-content-offset",      false, Change::AskedFirst},
  {"table-page-offset",          false, Change::AskedFirst},
  {"stream-page-offset",         false, Change::AskedFirst},
  // A /Size that is not one past the objects (qpdf warns).
  {"stream-size-past-int-range", false, Change::AskedFirst},
  {"stream-size-int-max",        false, Change::AskedFirst},
  {"table-size-int-max",         false, Change::AskedFirst},
  {"stream-size-at-limit",       false, Change::AskedFirst},
  // Short of the objects, as merging tools write it: sound once numbered after them.
  {"table-size-short",           false, Change::Appended},
  // Numbered up to the limit readers hold: sound, but an update has no number left.
  {"table-page-at-limit",        false, Change::AskedFirst},
  {"stream-page-at-limit",       false, Change::AskedFirst},
  // Numbers no sound PDF has.
  {"stream-generation-70000",    true,  Change::AskedFirst},
  {"table-page-near-int-max",    true,  Change::AskedFirst},
  {"stream-page-near-int-max",   true,  Change::AskedFirst},
  {"table-page-at-int-max",      true,  Change::AskedFirst},
  {"stream-page-at-int-max",     true,  Change::Unreadable},
  {"table-page-past-int-range",  true,  Change::Unreadable},
  {"stream-page-past-int-range", true,  Change::Unreadable},
  // Pages that draw with objects the file does not hold (qpdf reads them as null, unwarned).
  {"table-font-free",            true,  Change::PageLost, 1},
  {"stream-font-free",           true,  Change::PageLost, 1},
  {"table-font-named-p-free",    true,  Change::PageLost, 1},
  {"table-font-named-a-free",    true,  Change::PageLost, 1},
  {"table-content-free",         true,  Change::PageLost, 2},
  {"stream-content-free",        true,  Change::PageLost, 2},
  {"table-content-unlisted",     true,  Change::PageLost, 2},
  {"table-content-generation",   true,  Change::PageLost, 2},
  {"table-second-content-free",  true,  Change::PageLost, 2},
  {"table-update-unlisted",      true,  Change::PageLost, 2},
  // Pages 1 and 2 share their /Annots array: sound.
  {"table-shared-annots",        false, Change::Appended},
  {"stream-shared-annots",       false, Change::Appended},
};
// clang-format on

constexpr int kPages = 3;
const WatermarkStyle kStyle{20.0, 45, 400, 0.3};
const SealLook kSeal{"福州测试有限公司", std::nullopt, "AB12"};

std::string withoutSpaces(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\f') out += c;
  return out;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

class DamagedPdf : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = new testutil::TempDir;
    auto made = testutil::run("/usr/bin/python3 " +
                              shellQuote(std::string(QUENBY_SOURCE_DIR) + "/tests/support/damaged_pdfs.py") + " " +
                              shellQuote(fixtures_->path().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }

  // A fresh copy of the case's file under the name an import gives it.
  fs::path copy(const std::string& name) {
    const fs::path source = fixtures_->path() / (std::string(GetParam().file) + ".pdf");
    EXPECT_TRUE(fs::exists(source)) << source;
    const fs::path target = dir / name;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    return target;
  }

  // The oracles agree that the file is sound and that each page shows its own text, and the
  // watermark's when it has one, in both readers.
  void judge(const fs::path& pdf, bool watermarked) {
    auto check = testutil::run("qpdf --check " + shellQuote(pdf.string()) + " 2>&1");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const bool mupdf = testutil::haveTool("mutool");
    for (int page = 1; page <= kPages; ++page) {
      std::vector<std::string> texts = {withoutSpaces(softca_fixtures::pdfText(pdf, page))};
      if (mupdf) texts.push_back(withoutSpaces(softca_fixtures::mutoolText(pdf, page)));
      for (const std::string& text : texts) {
        EXPECT_NE(text.find("Originalpage" + std::to_string(page)), std::string::npos)
            << "page " << page << ": " << text;
        if (watermarked) {
          EXPECT_NE(text.find("投标专用"), std::string::npos) << "page " << page << ": " << text;
        }
      }
    }
  }

  std::string damagedPageMessage() const {
    return "PDF文件已损坏：第" + std::to_string(GetParam().damagedPage) + "页的内容无法完整读取，未写入";
  }

  static testutil::TempDir* fixtures_;
  testutil::TempDir dir;
};

testutil::TempDir* DamagedPdf::fixtures_ = nullptr;

TEST_P(DamagedPdf, TheImportCheckRefusesOnlyNumbersNoSoundPdfHas) {
  const fs::path pdf = copy("文件.pdf");
  const std::optional<std::string> refusal = refusePdfImport(pdf, 10);
  if (GetParam().damagedPage > 0) {
    EXPECT_EQ(refusal.value_or(""), "“文件.pdf”不是有效的PDF文件（文件已损坏，第" +
                                        std::to_string(GetParam().damagedPage) + "页的内容无法完整读取），无法导入！");
  } else if (GetParam().importRefused) {
    EXPECT_EQ(refusal.value_or(""), "“文件.pdf”不是有效的PDF文件（文件已损坏），无法导入！");
  } else {
    EXPECT_EQ(refusal, std::nullopt);
  }
}

TEST_P(DamagedPdf, AnsweredNoEveryChangeLeavesTheFileAsItWas) {
  const fs::path pdf = copy("doc.pdf");
  const std::string original = readFile(pdf);
  softca_fakes::DocumentWriter writer;  // answers no
  const std::vector<std::function<void()>> changes = {
      [&] { addWatermark(pdf, 1, kPages, "投标专用", kStyle, writer); },
      [&] {
        placeSeal(pdf, {2, 300, 400}, kSeal, writer);
      },
      [&] { placeSealAcrossPages(pdf, 400, kSeal, writer); },
  };
  int failed = 0;
  for (const auto& change : changes) {
    try {
      change();
    } catch (const RewriteDeclined& e) {
      EXPECT_EQ(GetParam().change, Change::AskedFirst);
      EXPECT_EQ(std::string(e.what()), "PDF文件结构已损坏，未写入: " + pdf.string());
      ++failed;
    } catch (const DamagedPage& e) {
      EXPECT_EQ(GetParam().change, Change::PageLost);
      EXPECT_EQ(std::string(e.what()), damagedPageMessage());
      ++failed;
    } catch (const SealError& e) {
      EXPECT_EQ(GetParam().change, Change::Unreadable) << e.what();
      EXPECT_EQ(std::string(e.what()), "PDF文件无法打开: " + pdf.string());
      ++failed;
    }
    if (GetParam().change != Change::Appended) {
      EXPECT_EQ(readFile(pdf), original);
    }
  }
  EXPECT_EQ(failed, GetParam().change == Change::Appended ? 0 : 3);
  EXPECT_EQ(writer.asked.size(), GetParam().change == Change::AskedFirst ? 3u : 0u);
  EXPECT_EQ(testutil::folderSnapshot(dir.path()).size(), 1u);  // nothing left beside it
  if (GetParam().change == Change::Appended) {
    EXPECT_TRUE(startsWith(readFile(pdf), original));
    judge(pdf, true);
  }
}

TEST_P(DamagedPdf, AnsweredYesTheWatermarkAndSealsKeepEveryPage) {
  const fs::path pdf = copy("doc.pdf");
  const std::string original = readFile(pdf);
  softca_fakes::DocumentWriter writer;
  writer.allowRewrite = true;
  if (GetParam().change == Change::Unreadable) {
    EXPECT_THROW(addWatermark(pdf, 1, kPages, "投标专用", kStyle, writer), SealError);
    EXPECT_EQ(readFile(pdf), original);
    EXPECT_TRUE(writer.asked.empty());
    return;
  }
  if (GetParam().change == Change::PageLost) {
    // Written anew, the page would lose what it draws with: nothing is written, nothing asked.
    const std::vector<std::function<void()>> changes = {
        [&] { addWatermark(pdf, 1, kPages, "投标专用", kStyle, writer); },
        [&] {
          placeSeal(pdf, {1, 300, 400}, kSeal, writer);
        },
        [&] { placeSealAcrossPages(pdf, 400, kSeal, writer); },
        [&] { removeSeal(pdf, "no-such-seal", writer); },
    };
    for (const auto& change : changes) {
      try {
        change();
        ADD_FAILURE() << "changed";
      } catch (const DamagedPage& e) {
        EXPECT_EQ(std::string(e.what()), damagedPageMessage());
      }
      EXPECT_EQ(readFile(pdf), original);
    }
    EXPECT_TRUE(writer.asked.empty());
    EXPECT_EQ(testutil::folderSnapshot(dir.path()).size(), 1u);
    return;
  }

  addWatermark(pdf, 1, kPages, "投标专用", kStyle, writer);
  const bool appended = GetParam().change == Change::Appended;
  EXPECT_EQ(writer.asked.size(), appended ? 0u : 1u);
  EXPECT_EQ(startsWith(readFile(pdf), original), appended);
  ASSERT_NO_FATAL_FAILURE(judge(pdf, true));

  // Written whole, it reads cleanly: the seals are updates, asked nothing.
  const std::string watermarked = readFile(pdf);
  const std::string id = placeSeal(pdf, {2, 300, 400}, kSeal, writer);
  EXPECT_TRUE(startsWith(readFile(pdf), watermarked));
  ASSERT_NO_FATAL_FAILURE(judge(pdf, true));
  const std::string sealed = readFile(pdf);
  placeSealAcrossPages(pdf, 400, kSeal, writer);
  EXPECT_TRUE(startsWith(readFile(pdf), sealed));
  ASSERT_NO_FATAL_FAILURE(judge(pdf, true));
  EXPECT_EQ(countSeals(pdf), 2);
  EXPECT_TRUE(removeSeal(pdf, id, writer));
  ASSERT_NO_FATAL_FAILURE(judge(pdf, true));
  EXPECT_EQ(countSeals(pdf), 1);
  EXPECT_EQ(writer.asked.size(), appended ? 0u : 1u);
}

TEST_P(DamagedPdf, ASealAloneAsksTooAndKeepsEveryPage) {
  const fs::path pdf = copy("doc.pdf");
  const std::string original = readFile(pdf);
  softca_fakes::DocumentWriter writer;
  writer.allowRewrite = true;
  if (GetParam().change == Change::Unreadable || GetParam().change == Change::PageLost) {
    EXPECT_THROW(placeSeal(pdf, {1, 300, 400}, kSeal, writer), SealError);
    EXPECT_EQ(readFile(pdf), original);
    EXPECT_TRUE(writer.asked.empty());
    return;
  }
  placeSeal(pdf, {1, 300, 400}, kSeal, writer);
  EXPECT_EQ(writer.asked.size(), GetParam().change == Change::Appended ? 0u : 1u);
  ASSERT_NO_FATAL_FAILURE(judge(pdf, false));
  EXPECT_EQ(countSeals(pdf), 1);
}

// Pages 1 and 2 of three share one indirect /Annots array holding a note; page 3 has none.
class SharedAnnots : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!testutil::haveTool("mutool")) GTEST_SKIP() << "mutool is not installed";
    auto made = testutil::run("/usr/bin/python3 " +
                              shellQuote(std::string(QUENBY_SOURCE_DIR) + "/tests/support/damaged_pdfs.py") + " " +
                              shellQuote(dir.path().string()) + " " + GetParam() + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    pdf = dir / (std::string(GetParam()) + ".pdf");
  }

  // Each page's annotations as mupdf reads them, and each page's own text in both readers.
  std::vector<std::string> annotations() {
    for (int page = 1; page <= kPages; ++page) {
      EXPECT_NE(withoutSpaces(softca_fixtures::pdfText(pdf, page)).find("Originalpage" + std::to_string(page)),
                std::string::npos);
      EXPECT_NE(withoutSpaces(softca_fixtures::mutoolText(pdf, page)).find("Originalpage" + std::to_string(page)),
                std::string::npos);
    }
    EXPECT_TRUE(softca_fixtures::qpdfCheck(pdf));
    return softca_fixtures::mutoolAnnotations(pdf);
  }

  testutil::TempDir dir;
  fs::path pdf;
  softca_fakes::DocumentWriter writer;  // asks nothing of a sound file
};

TEST_P(SharedAnnots, ASealGoesOnItsOwnPageAndItsRemovalLeavesTheOthers) {
  const std::string note = "Text:Shared note", stamp = "Stamp:电子印章 福州测试有限公司";
  ASSERT_EQ(annotations(), (std::vector<std::string>{note, note, ""}));
  const std::string original = readFile(pdf);

  const std::string onFirst = placeSeal(pdf, {1, 300, 400}, kSeal, writer);
  EXPECT_TRUE(startsWith(readFile(pdf), original));  // an update
  EXPECT_EQ(annotations(), (std::vector<std::string>{note + "|" + stamp, note, ""}));
  std::vector<SealRecord> seals = listSeals(pdf);
  ASSERT_EQ(seals.size(), 1u);
  EXPECT_FALSE(seals[0].acrossPages);
  EXPECT_EQ(seals[0].pages, std::vector<int>{1});

  const std::string onSecond = placeSeal(pdf, {2, 300, 400}, kSeal, writer);
  EXPECT_EQ(annotations(), (std::vector<std::string>{note + "|" + stamp, note + "|" + stamp, ""}));
  const std::string across = placeSealAcrossPages(pdf, 200, kSeal, writer);
  EXPECT_EQ(annotations(),
            (std::vector<std::string>{note + "|" + stamp + "|" + stamp, note + "|" + stamp + "|" + stamp, stamp}));
  seals = listSeals(pdf);
  ASSERT_EQ(seals.size(), 3u);
  for (const SealRecord& seal : seals) {
    const std::vector<int> pages = seal.id == across     ? std::vector<int>{1, 2, 3}
                                   : seal.id == onSecond ? std::vector<int>{2}
                                                         : std::vector<int>{1};
    EXPECT_EQ(seal.pages, pages);
    EXPECT_EQ(seal.acrossPages, seal.id == across);
  }

  // Each removal takes its own seal only.
  EXPECT_TRUE(removeSeal(pdf, onFirst, writer));
  EXPECT_EQ(annotations(), (std::vector<std::string>{note + "|" + stamp, note + "|" + stamp + "|" + stamp, stamp}));
  EXPECT_TRUE(removeSeal(pdf, across, writer));
  EXPECT_EQ(annotations(), (std::vector<std::string>{note, note + "|" + stamp, ""}));
  EXPECT_TRUE(removeSeal(pdf, onSecond, writer));
  EXPECT_EQ(annotations(), (std::vector<std::string>{note, note, ""}));
  EXPECT_TRUE(listSeals(pdf).empty());
  EXPECT_TRUE(writer.asked.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, SharedAnnots, ::testing::Values("table-shared-annots", "stream-shared-annots"),
                         [](const auto& info) {
                           std::string name;
                           for (const char* c = info.param; *c; ++c) name += *c == '-' ? '_' : *c;
                           return name;
                         });

INSTANTIATE_TEST_SUITE_P(Files, DamagedPdf, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.file; *c; ++c) name += *c == '-' ? '_' : *c;
  return name;
});

}  // namespace
