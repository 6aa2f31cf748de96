// The classic outline's documents under the frames that neither watermark nor test seals
// ("BJCA", "FJCA"), over fake controls: the price-table nodes, named from the server's table
// title, open their PDFs and a seal placed there keeps the table's recorded hash true; a
// deviation item shows its import header and its document; a node without a document never
// reaches the control with an empty path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "signing/bjca_frame.h"
#include "signing/fjca_frame.h"
#include "signing/hrpt_frame.h"
#include "signing/kt_frame.h"
#include "support/ca_frame_fakes.h"
#include "support/classic_fakes.h"
#include "support/hrpt_mocks.h"
#include "support/saved_outline.h"
#include "support/testutil.h"
#include "workspace/classic/classic_navigation.h"
#include "workspace/classic/classic_outline.h"
#include "workspace/classic/classic_seal_callbacks.h"
#include "workspace/classic/page_marks.h"
#include "workspace/package/package_identity.h"
#include "workspace/price/pdf_hash.h"

namespace fs = std::filesystem;
using namespace quenby;
using testing::Contains;
using testing::Pair;

namespace {

// The main window's seal callbacks as the frames call them.
struct Router : ISealCallbacks {
  // Set at the end of SetUp, once the seal callbacks exist. Both forwarding methods dereference
  // it, so no frame may raise a seal event before then.
  ClassicSealCallbacks* classic = nullptr;
  bool signature(const std::string& pdf, const std::string& price) override { return classic->signature(pdf, price); }
  bool delsignature(const std::string& pdf, const std::string& price) override {
    return classic->delsignature(pdf, price);
  }
  // The SaaS variants always refuse and the hash check always passes. Only the classic callbacks
  // decide what these tests observe.
  bool signaturesaas(const std::string&, const std::string&) override { return false; }
  bool delsignaturesaas(const std::string&, const std::string&) override { return false; }
  bool CheckPdfHash(const std::string&, const std::string&) override { return true; }
};

// One run per authority. ca goes into w.gCA, and open is the prefix that marks an open call among
// the control's recorded calls.
struct Case {
  const char* ca;
  const char* open;  // the control's open call
};

class ClassicAuthorities : public ::testing::TestWithParam<Case> {
 protected:
  testutil::TempDir dir;
  classictest::FakePage page;
  OpenPackage package;
  MainWindowState w{package};
  ca_fakes::FakePdfOcx ocx;
  testing::NiceMock<ca_fakes::MockXtxApp> xtx;
  ca_fakes::FakePdfReader reader;
  testing::NiceMock<ca_fakes::MockFjcaFun> fjcaFun;
  hrpt_mocks::FakeUi ui;
  Router router;
  // The fixture owns both frames. The lambda in SetUp hands out bjca for Bjca, fjca for Fjca and
  // nullptr for any other authority.
  std::unique_ptr<TBJCAFrm> bjca;
  std::unique_ptr<TFJCAFrm> fjca;
  Session session;
  ServerPolicy policy;
  std::unique_ptr<ClassicContext> ctx;
  std::unique_ptr<PageMarks> marks;
  std::unique_ptr<ClassicNavigation> nav;
  std::unique_ptr<ClassicSealCallbacks> seals;
  // The package's bid folder, where the price tables are expected to live.
  fs::path bid;

  // The order matters: the package's folders and identity come before the frames and context that
  // use them. Then marks before nav, which takes them. The router is wired last, to the seal
  // callbacks just built.
  void SetUp() override {
    bid = dir / "bids";
    fs::create_directories(bid);
    package.setBidFolder(bid);
    package.setIdentity("", "SUP1-PKG1", dir / "data");
    fs::create_directories(dir / "data");
    package.setOfferTableName("报价一览表");
    // The parameter's authority string picks which frame the classic code asks for.
    w.gCA = GetParam().ca;
    bjca = std::make_unique<TBJCAFrm>(BjcaFrameParts{&ocx, &xtx, &ui, &router, dir.path()});
    fjca = std::make_unique<TFJCAFrm>(FjcaFrameParts{&reader, &fjcaFun, &router, dir.path()});
    auto frames = [this](const Authority& ca) -> SigningFrame* {
      if (ca == Authority::Bjca) return bjca.get();
      return ca == Authority::Fjca ? fjca.get() : nullptr;
    };
    ctx.reset(new ClassicContext{page, w, session, policy, frames, page});
    marks = std::make_unique<PageMarks>(*ctx);
    nav = std::make_unique<ClassicNavigation>(*ctx, *marks);
    seals = std::make_unique<ClassicSealCallbacks>(*ctx);
    router.classic = seals.get();
  }
  bool isBjca() const { return std::string(GetParam().ca) == "BJCA"; }
  // The control placed or removed a seal in the file it shows.
  void sealEvent(const fs::path& shown, bool placed) {
    testutil::writeFile(shown, testutil::readFile(shown) + (placed ? "% seal\n" : "% unsealed\n"));
    if (isBjca()) {
      // A fatal assertion here only returns from this helper, which is why callers wrap it in
      // ASSERT_NO_FATAL_FAILURE.
      ASSERT_NE(ocx.events, nullptr);
      placed ? ocx.events->PDFOcx1AddSignature() : ocx.events->PDFOcx1DelSignature();
    } else {
      ASSERT_NE(reader.events, nullptr);
      // The reader's event carries no path, so the file it shows is set first.
      reader.filePath = shown.string();
      placed ? reader.events->PDFReader1AddSignature(0) : reader.events->PDFReader1DelSignature(0);
    }
  }

  ca_fakes::Recorder& control() {
    // The cast gives both branches of the conditional the same Recorder& type.
    return std::string(GetParam().ca) == "BJCA" ? static_cast<ca_fakes::Recorder&>(ocx) : reader;
  }
  // The open calls the control received since the last look.
  std::vector<std::string> opened() {
    // take() drains the recorded calls, so each look sees only what happened since the previous
    // one. Calls that are not opens are dropped.
    std::vector<std::string> out;
    for (const std::string& c : control().take())
      if (c.starts_with(GetParam().open)) out.push_back(c);
    return out;
  }
  std::string openCall(const fs::path& file) {
    // For example, BJCA expects "OpenLocalFile(<bid>/price_tbylb.pdf,0)" and FJCA expects
    // "WebOpenLocalFile(<bid>/price_tbylb.pdf)".
    return std::string(GetParam().open) + "(" + file.string() + (std::string(GetParam().ca) == "BJCA" ? ",0)" : ")");
  }
  TreeNode* select(TreeNode* n) {
    // Selection and tvChange together stand for a user's click on the node.
    w.tv.select(n);
    nav->tvChange();
    return n;
  }
};

TEST_P(ClassicAuthorities, PriceTableNodesOpenTheirPdfsUnderTheServersTitle) {
  TreeNode* summary = AddOutlineNode(w.tv, "100", "报价一览表盖章", "", 0, "", "", "", nullptr, "", "0");
  TreeNode* itemised = AddOutlineNode(w.tv, "101", "分项报价表盖章", "", 0, "", "", "", nullptr, "", "0");
  summary->setState(oiPriceTable);
  itemised->setState(oiPriceTable);
  // Drops the calls made while the frames were built, so opened() sees only those the selections
  // cause.
  control().take();

  select(summary);
  EXPECT_EQ(summary->request()->bookMark, (bid / "price_tbylb.pdf").string());
  EXPECT_EQ(opened(), std::vector<std::string>{openCall(bid / "price_tbylb.pdf")});
  select(itemised);
  EXPECT_EQ(itemised->request()->bookMark, (bid / "price_fxbjb.pdf").string());
  EXPECT_EQ(opened(), std::vector<std::string>{openCall(bid / "price_fxbjb.pdf")});
  {
    // The scope reads the outline as saved at this point, showing the bookmarks were persisted and
    // not only set in memory.
    classictest::SavedOutline saved(package);
    ASSERT_NE(saved.node("100"), nullptr);
    ASSERT_NE(saved.node("101"), nullptr);
    EXPECT_EQ(saved.node("100")->request()->bookMark, (bid / "price_tbylb.pdf").string());
    EXPECT_EQ(saved.node("101")->request()->bookMark, (bid / "price_fxbjb.pdf").string());
  }
  // Selected again, the table is reopened only because the frame shows the other one.
  select(summary);
  EXPECT_EQ(opened(), std::vector<std::string>{openCall(bid / "price_tbylb.pdf")});
  select(summary);
  // The frame already shows this table, so a second selection sends no open call.
  EXPECT_EQ(opened(), std::vector<std::string>{});
  // None of the selections raised a message.
  EXPECT_EQ(page.messages, std::vector<std::string>{});
}

TEST_P(ClassicAuthorities, ASealedPriceTableKeepsItsRecordedHash) {
  const fs::path table = bid / "price_fxbjb.pdf", price = package.workingFile(WorkingFile::Price);
  testutil::writeFile(table, "%PDF-1.4\n%%EOF\n");
  testutil::writeFile(
      price,
      R"({"SupplierBidForBO":{"OfferBOLength":"1","OfferBO":[{"num":"2","price":"1","total":"2","weight":"100"}]}})");
  // Records the hash of the unsealed table against the price file, before any seal changes it.
  ASSERT_TRUE(BuildPdfHash(table.string(), price.string(), page));
  TreeNode* itemised = AddOutlineNode(w.tv, "101", "分项报价表盖章", "", 0, "", "", "", nullptr, "", "0");
  itemised->setState(oiPriceTable);
  select(itemised);

  // The seal appends a line to the table, and the following check expects the recorded hash to
  // have followed that change; removal is checked the same way.
  ASSERT_NO_FATAL_FAILURE(sealEvent(table, true));
  EXPECT_TRUE(CheckPdfHash(table.string(), price.string(), page));
  ASSERT_NO_FATAL_FAILURE(sealEvent(table, false));
  EXPECT_TRUE(CheckPdfHash(table.string(), price.string(), page));
  EXPECT_EQ(page.messages, std::vector<std::string>{});
}

TEST_P(ClassicAuthorities, DeviationItemShowsItsHeaderAndItsDocument) {
  TreeNode* part = AddOutlineNode(w.tv, "98", "偏离表", "", 0, "", "", "", nullptr, "", "0");
  part->setState(oiDeviationPart);
  TreeNode* item = AddOutlineNode(w.tv, "9800", "技术偏离表", "", 0, "", "", "", part, "", "0");
  item->setState(oiDeviationItem);
  // Drops setup calls, as in the first test.
  control().take();

  select(item);
  // An unfilled deviation item shows the attachment panel with its import and delete buttons, and
  // hides pnlBj and the document list.
  EXPECT_THAT(page.visible, Contains(Pair(ClassicControl::pnlAttachment, true)));
  EXPECT_THAT(page.visible, Contains(Pair(ClassicControl::saasinpdf, true)));
  EXPECT_THAT(page.visible, Contains(Pair(ClassicControl::saasdelpdf, true)));
  EXPECT_THAT(page.visible, Contains(Pair(ClassicControl::pnlBj, false)));
  EXPECT_THAT(page.visible, Contains(Pair(ClassicControl::ListView1, false)));
  EXPECT_EQ(page.attachmentMode, TUploadAttactment::uaTechDeviation);
  EXPECT_EQ(opened(), std::vector<std::string>{});  // nothing imported yet

  // Imported: the item shows its document in the frame.
  const fs::path pdf = bid / "techDeviation.pdf";
  testutil::writeFile(pdf, "%PDF-1.4\n%%EOF\n");
  // Stands in for an import: the item gets a document path and the filled state.
  item->request()->bookMark = pdf.string();
  item->setState(oiDeviationItemFilled);
  select(item);
  // Only once filled does selecting the item open its document.
  EXPECT_EQ(opened(), std::vector<std::string>{openCall(pdf)});
  EXPECT_EQ(page.messages, std::vector<std::string>{});
}

TEST_P(ClassicAuthorities, ANodeWithoutItsDocumentEmptiesTheFrame) {
  TreeNode* part = AddOutlineNode(w.tv, "1", "资格审查", "", 0, "", "", "", nullptr, "", "0");
  // The state says a document was imported, but the bookmark is empty.
  part->setState(oiReviewPartImported);  // an outline file that lost its document path
  TreeNode* other = AddOutlineNode(w.tv, "7", "打印偏离表", "", 0, "", "", "", nullptr, "", "0");
  other->setState(oiPriceTable);
  control().take();
  select(part);
  // Neither selection reaches the control with an open call, so the empty path is never passed on.
  select(other);
  EXPECT_EQ(opened(), std::vector<std::string>{});
}

// The name generator labels the two runs "BJCA" and "FJCA".
INSTANTIATE_TEST_SUITE_P(FramesWithoutCallbacks, ClassicAuthorities,
                         ::testing::Values(Case{"BJCA", "OpenLocalFile"}, Case{"FJCA", "WebOpenLocalFile"}),
                         [](const auto& info) { return std::string(info.param.ca); });

}  // namespace
