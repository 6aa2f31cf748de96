// The classic outline's steps with the "HRPT" frame over fake controls: page-range marks of a
// review item (order and overlap checks, a position the frame cannot tell, deleting a range,
// moving the frame to a mark) and a price table's first opening (hash checked, watermark
// stamped once, the new hash recorded).
#include <gtest/gtest.h>

#include <filesystem>

#include "common/md5.h"
#include "common/text.h"
#include "signing/bjca_frame.h"
#include "signing/fjca_frame.h"
#include "signing/hrpt_frame.h"
#include "signing/kt_frame.h"
#include "support/classic_fakes.h"
#include "support/hrpt_mocks.h"
#include "support/saved_outline.h"
#include "support/testutil.h"
#include "workspace/classic/classic_navigation.h"
#include "workspace/classic/classic_outline.h"
#include "workspace/classic/page_marks.h"
#include "workspace/package/package_identity.h"

namespace fs = std::filesystem;

using namespace quenby;
using classictest::SavedOutline;
using testing::_;
using testing::Contains;
using testing::Pair;
using testing::Return;

namespace {

// Fixture for page-range marking: PageMarks works on a context whose frame lookup returns f only
// for Authority::Hrpt and nullptr for any other authority, and the mocked CurrentPage answers
// shownPage, so a test picks the start and end pages by setting shownPage before each click.
struct ClassicMarks : hrpt_mocks::HrptFixture {
  testutil::TempDir dir;
  classictest::FakePage page;
  OpenPackage package;
  MainWindowState w{package};
  Session session;
  int shownPage = 1;
  THRPTFrm* f = nullptr;
  // Members are built in declaration order, so f is still null here; the lambda captures this and
  // reads f only when called, which is why the assignment in SetUp takes effect.
  ClassicContext ctx{page,
                     w,
                     session,
                     policy,
                     [this](const Authority& ca) -> SigningFrame* { return ca == Authority::Hrpt ? f : nullptr; },
                     page};
  PageMarks marks{ctx};
  TreeNode* item = nullptr;

  void SetUp() override {
    f = &make();
    package.setIdentity("", "SUP1-PKG1", dir / "data");
    fs::create_directories(dir / "data");
    // The page is read at call time, so each later change to shownPage is what the next click
    // sees.
    ON_CALL(app.sig, CurrentPage()).WillByDefault([this] { return shownPage; });
    w.gCA = "HRPT";
    // An imported part with a document, and under it the review item that the marks apply to; the
    // item is selected because the clicks act on the selection.
    TreeNode* part = AddOutlineNode(w.tv, "1", "资格审查", "", 0, "", "", "", nullptr, "", "0");
    part->setState(oiReviewPartImported);
    part->request()->bookMark = "/bids/doc.pdf";
    item = AddOutlineNode(w.tv, "1001", "营业执照", "", 0, "", "", "", part, "", "0");
    w.tv.select(item);
  }
  // Start on one page, end on another; the messages shown.
  std::vector<std::string> mark(int from, int to) {
    // Cleared first so the returned list holds only this range's messages.
    page.messages.clear();
    shownPage = from;
    // BitBtn3 takes the start and BitBtn1 the end, each reading CurrentPage at the moment of its
    // click.
    marks.BitBtn3Click();
    shownPage = to;
    marks.BitBtn1Click();
    return page.messages;
  }
  // The tree working file exists only once the outline has been saved, so its absence shows that a
  // rejected mark wrote nothing.
  bool outlineSaved() const { return fs::exists(package.workingFile(WorkingFile::Tree)); }
};

TEST_F(ClassicMarks, RangesAreCheckedForOrderAndOverlap) {
  // End 2 before start 3 is refused, and the buttons go back to asking for a start.
  EXPECT_EQ(mark(3, 2), std::vector<std::string>{"结束位置应大于开始位置！"});
  EXPECT_THAT(page.enabled, Contains(Pair(ClassicControl::BitBtn3, true)));
  EXPECT_THAT(page.enabled, Contains(Pair(ClassicControl::BitBtn1, false)));
  EXPECT_EQ(item->state(), oiReviewItem);
  EXPECT_FALSE(outlineSaved());

  EXPECT_EQ(mark(5, 8), std::vector<std::string>{});
  // Each range appends "start*end*" to the item's bookMark, so 5 to 8 gives "5*8*".
  EXPECT_EQ(item->request()->bookMark, "5*8*");
  EXPECT_EQ(item->state(), oiReviewItemMarked);
  // 4 to 6 overlaps 5 to 8; 8 to 9 below only shares the page 8 and is accepted.
  EXPECT_EQ(mark(4, 6), std::vector<std::string>{"此区间内已有标记！"});
  EXPECT_EQ(mark(8, 9), std::vector<std::string>{});  // touching is allowed
  EXPECT_EQ(mark(2, 2), std::vector<std::string>{});  // one page
  EXPECT_EQ(item->request()->bookMark, "5*8*8*9*2*2*");
  // One list entry per position: three ranges give 6 entries, and entry 2 is the second range's
  // start, 8.
  EXPECT_EQ(page.marks.size(), 6u);
  EXPECT_EQ(page.marks[2].caption, "开始位置：8");
  {
    SavedOutline saved(package);
    ASSERT_NE(saved.node("1001"), nullptr);
    EXPECT_EQ(saved.node("1001")->request()->bookMark, "5*8*8*9*2*2*");
    EXPECT_EQ(saved.node("1001")->state(), oiReviewItemMarked);
  }

  // Either entry of a range deletes both; the last range gone, the item has no marks.
  page.markRow = 3;
  // Row 3 is the end of 8 to 9, and both of its entries go, leaving "5*8*2*2*".
  marks.N1Click();
  EXPECT_EQ(item->request()->bookMark, "5*8*2*2*");
  EXPECT_EQ(page.marks[2].caption, "开始位置：2");
  page.markRow = 0;
  // Each deletion at row 0 removes the first remaining range, so two of them empty the list and
  // the item drops back to oiReviewItem.
  marks.N1Click();
  page.markRow = 0;
  marks.N1Click();
  EXPECT_EQ(item->request()->bookMark, "");
  EXPECT_EQ(item->state(), oiReviewItem);
  {
    SavedOutline saved(package);
    ASSERT_NE(saved.node("1001"), nullptr);
    EXPECT_EQ(saved.node("1001")->request()->bookMark, "");
    EXPECT_EQ(saved.node("1001")->state(), oiReviewItem);
  }

  // A click on an entry shows its page.
  marks.FillPageMarks("7*9*");
  EXPECT_CALL(app.sig, ShowPage(9));
  page.markRow = 1;
  marks.lvPagesClick();
}

TEST_F(ClassicMarks, APositionTheFrameCannotTellIsNotRecorded) {
  // No document: the frame reports page 0.
  EXPECT_EQ(mark(0, 3), (std::vector<std::string>{"Error!", "未取得开始位置，请重新标记开始位置！"}));
  EXPECT_EQ(mark(2, 0), std::vector<std::string>{"Error!"});
  EXPECT_EQ(item->request()->bookMark, "");
  EXPECT_FALSE(outlineSaved());
  // A start taken once is used for one range only.
  EXPECT_EQ(mark(2, 3), std::vector<std::string>{});
  page.messages.clear();
  marks.BitBtn1Click();
  EXPECT_EQ(page.messages, std::vector<std::string>{"未取得开始位置，请重新标记开始位置！"});
  EXPECT_EQ(item->request()->bookMark, "2*3*");
}

// Adds a fixed clock, navigation over the marks, the summary-table PDF and a price file whose
// PdfHash entry under price_tbylb holds that PDF's current MD5.
struct ClassicPriceTable : ClassicMarks {
  testutil::FixedClock clock{testutil::localTime(2024, 5, 20, 9, 30, 0)};
  ClassicNavigation nav{ctx, marks};
  fs::path pdf, price;
  TreeNode* table = nullptr;
  std::vector<std::string> stamped;

  void SetUp() override {
    ClassicMarks::SetUp();
    package.setBidFolder(dir / "bids");
    session.orgName = "福州测试有限公司";
    package.setOfferTableName("开标一览表");
    w.watermarking = "仅供投标使用";
    pdf = dir / "bids" / "price_tbylb.pdf";
    price = package.workingFile(WorkingFile::Price);
    testutil::writeFile(pdf, "%PDF-1.4\nsummary table\n");
    // Written in the system code page with the hash of the unstamped PDF, so the hash check passes
    // unless a test changes the PDF.
    testutil::writeFile(price, common::utf8ToAnsi(R"({"PdfHash":[{"price_tbylb":")" + md5() + R"("}]})"));
    // The add-in stamps by writing into the open document.
    ON_CALL(app.fun, AddTextWatermark(_, _, _, _, _, _, _, _, _, _, _, _, _))
        .WillByDefault([this](int, int, const std::string& text, double, int, int, int, int, int, const std::string&,
                              int, int, int) {
          // Each stamp is appended to the PDF, which changes its hash, so the test can tell the
          // recorded hash is the stamped file's.
          stamped.push_back(text);
          std::string bytes = testutil::readFile(pdf);
          testutil::writeFile(pdf, bytes + "% " + text + "\n");
          return true;
        });
    ON_CALL(app.sig, PageCount()).WillByDefault(Return(1));
    table = AddOutlineNode(w.tv, "100", "开标一览表盖章", "", 0, "", "", "", nullptr, "", "0");
    w.tv.select(table);
  }
  std::string md5() const { return common::GetFileHashMD5(pdf); }
  std::string recorded() const { return common::ansiToUtf8(testutil::readFile(price)); }
};

TEST_F(ClassicPriceTable, FirstOpeningChecksStampsAndRecordsTheHash) {
  w.TBYL_Need_Water = 1;  // the table was made anew
  nav.tvChange();
  EXPECT_EQ(page.messages, std::vector<std::string>{});
  // Two stamps: the watermark text, then the organisation name, each followed by the fixed clock's
  // time.
  EXPECT_EQ(stamped,
            (std::vector<std::string>{"仅供投标使用 2024-05-20 09:30:00", "福州测试有限公司 2024-05-20 09:30:00"}));
  EXPECT_EQ(table->request()->bookMark, pdf.string());
  EXPECT_EQ(w.TBYL_Need_Water, 0);
  {
    SavedOutline saved(package);
    ASSERT_NE(saved.node("100"), nullptr);
    EXPECT_EQ(saved.node("100")->request()->bookMark, pdf.string());
  }
  // md5() is read now, after both stamps have been appended.
  EXPECT_NE(recorded().find(md5()), std::string::npos) << recorded();  // the stamped file's hash
  EXPECT_EQ(f->PriceFile(), price.string());
  EXPECT_EQ(f->GetHint(), pdf.string());
  // Opened again: no second stamp, nothing to save.
  fs::remove(package.workingFile(WorkingFile::Tree));
  nav.tvChange();
  EXPECT_EQ(stamped.size(), 2u);
  EXPECT_FALSE(outlineSaved());
}

TEST_F(ClassicPriceTable, AChangedTableIsNotStamped) {
  w.TBYL_Need_Water = 1;
  // The bytes no longer match the recorded hash, so the opening reports it, stamps nothing, saves
  // nothing and leaves the flag at 1.
  testutil::writeFile(pdf, "%PDF-1.4\nchanged behind the client's back\n");
  nav.tvChange();
  ASSERT_EQ(page.messages.size(), 1u);
  EXPECT_NE(page.messages[0].find("hash值不正确"), std::string::npos);
  EXPECT_TRUE(stamped.empty());
  EXPECT_FALSE(outlineSaved());
  EXPECT_EQ(w.TBYL_Need_Water, 1);
}

}  // namespace
