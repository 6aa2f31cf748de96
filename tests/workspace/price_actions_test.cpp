// The price buttons over a fake browser and the real libFolioset.so: "报价保存" (what is stored,
// where it stops, the price node and the rebuild of existing tables), "报价盖章" (the outline's
// price-table nodes on the first and later builds) and the one-second hosted table poll.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "common/base64.h"
#include "support/entry_fakes.h"
#include "support/quotation_fakes.h"
#include "workspace/classic/classic_outline.h"
#include "workspace/encryption/encryption_run.h"
#include "workspace/hosted/hosted_response_tree.h"
#include "workspace/hosted/review_marking_controller.h"
#include "workspace/package/outline_tree.h"
#include "workspace/package/tree_file.h"
#include "workspace/price/folioset_binding.h"
#include "workspace/price/pdf_hash.h"
#include "workspace/price/price_tables_fixture.h"
#include "workspace/price_actions.h"

namespace {

using namespace quenby;
using namespace pricetest;

// The package's frame, whose document is closed before a table it may show is written.
struct FrameCloses : IFrameDocuments {
  // Records the authority code of each close, so a test can check it came from w.gCA ("HRPT", or
  // "FJCA_KT" when hosted).
  std::vector<std::string> closed;
  void closeFrameDocuments(const Authority& ca) override { closed.push_back(ca.code()); }
};

struct SelectionLog : ITreeObserver {
  std::vector<std::string> selected;
  // Records the text of each selected node, or "(none)" for a cleared selection, so tests can
  // check the order in which tables are opened.
  void selectionChanged(const TreeNode* node) override { selected.push_back(node ? node->text() : "(none)"); }
};

class PriceActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.InstallRealLibrary();
    reports_test::WriteQrJpeg(folder.bidFolder / "ewm.jpg");
    const std::string jpeg = testutil::readFile(folder.bidFolder / "ewm.jpg");
    // The JPEG is encoded twice: once as the data field inside the JSON, then the whole JSON
    // again.
    qrReply = common::base64Encode(R"({"code":"200","data":")" + common::base64Encode(jpeg) + "\"}");
    row.caption = "市政府办公设备采购项目";
    row.subItems[siProjectType] = "A";
    row.subItems[siMultiplePrice] = "false";
    w.pdfConfigStatus = "1";
    w.Is_zgys = "0";
    w.gCA = "HRPT";
    // The classic outline as built from the server: a review part, a deviation part, the price part.
    TreeNode* part = AddOutlineNode(w.tv, "1", "资格审查", "", 0, "", "", "", nullptr, "资格审查部分", "0");
    AddOutlineNode(w.tv, "1001", "营业执照", "", 0, "", "", "", part, "<p>营业执照</p>", "0");
    TreeNode* dev = AddOutlineNode(w.tv, "98", "偏离表", "", 0, "", "", "", nullptr, "偏离表部分", "0");
    AddOutlineNode(w.tv, "9800", "技术偏离表", "", 0, "", "1", "1", dev, "技术偏离表", "");
    // The price part is kept so tests can check the state that saving marks it with.
    pricePart = AddOutlineNode(w.tv, "99", "报价部分", "", 0, "", "", "", nullptr, "报价部分", "0");
    // TearDown removes the observer again, because selections is declared after w and is therefore
    // destroyed before it.
    w.tv.setObserver(&selections);
    shell.row = &row;
  }
  void TearDown() override { w.tv.setObserver(nullptr); }

  // The buttons as the main window has them, with the server's QR code and a known preview id.
  PriceActions actions() {
    // Built anew on each call, with the QR reply above and a preview id source that returns 4711
    // whatever it is given.
    return PriceActions(
        w, folder.session, folder.policy, folder.paths, bridge, ui, window, shell, frames,
        [this](auto&, auto&, auto&) { return qrReply; }, [](unsigned) { return 4711u; });
  }
  // The outline file's top nodes and their states; empty when no outline was saved.
  std::vector<std::pair<std::string, int>> savedOutline() {
    std::vector<std::pair<std::string, int>> tops;
    // No tree file means no outline was saved, which tests read as an empty list.
    if (!fs::exists(package.workingFile(WorkingFile::Tree))) return tops;
    // A copy of the package and a fresh window state are loaded, so the live tree w.tv is left
    // untouched.
    OpenPackage copy = package;
    MainWindowState back{copy};
    LoadOutlineTree(back);
    for (int i = 0; i < back.tv.topCount(); ++i) tops.emplace_back(back.tv.top(i)->text(), back.tv.top(i)->state());
    return tops;
  }
  // The page answers as a filled quotation page does.
  void pageAnswers(const std::string& result, const std::string& head) {
    browser.answer("result", result);
    browser.answer("head", head);
  }
  std::string fullQuotation() const {
    // The fixture's quotation padded past the 2,000-character rule with a long delivery place.
    std::string text = kPriceFile;
    const std::string pad(2100, ' ');
    return text.substr(0, text.size() - 1) + pad + "}";
  }
  std::vector<std::string> topTexts() const {
    std::vector<std::string> t;
    for (int i = 0; i < w.tv.topCount(); ++i) t.push_back(w.tv.top(i)->text());
    return t;
  }

  ProgramFolder folder;
  OpenPackage package = folder.package;
  MainWindowState w{package};
  ProjectRow row;
  quotefake::FakeBrowser browser;
  // Sets a 50 ms timeout, a log that drops every line, and no clock callback.
  QuotationBridge bridge{browser, [] { return std::string("30001"); },
                         QuotationBridge::Options{std::chrono::milliseconds(50), [](std::string_view) {}, {}}};
  RecordingUi ui;
  SelectionLog selections;
  TreeNode* pricePart = nullptr;
  std::string qrReply;
  entrytest::FakeWorkspaceWindow window;
  entrytest::FakePackageShell shell;
  FrameCloses frames;
};

TEST_F(PriceActionsTest, SaveOnlyInTheWorkspace) {
  // Anywhere but the workspace page, the save refuses before any script or evaluation.
  window.page = MainPage::List;
  actions().PricesaveClick();
  EXPECT_EQ(ui.messages, std::vector<std::string>{"保存失败，无法保存报价！"});
  EXPECT_TRUE(browser.scripts.empty());
  EXPECT_TRUE(browser.evaluations.empty());
}

TEST_F(PriceActionsTest, AnEncryptedBidKeepsItsQuotationAndTables) {
  // An encrypted bid turns both buttons away with the same message and leaves files, outline and
  // tree file as they were.
  window.encrypted = true;
  pageAnswers(fullQuotation(), "{\"goods\":[]}");
  PriceActions buttons = actions();
  buttons.PricesaveClick();
  buttons.PriceSealClick();
  EXPECT_EQ(ui.messages, std::vector<std::string>(2, std::string(kEncryptedChangeMessage)));
  EXPECT_TRUE(browser.scripts.empty());
  EXPECT_FALSE(fs::exists(package.workingFile(WorkingFile::Price)));
  EXPECT_FALSE(fs::exists(PriceFxbjbPdfPath(package)));
  EXPECT_EQ(topTexts(), (std::vector<std::string>{"资格审查", "偏离表", "报价部分"}));
  EXPECT_TRUE(savedOutline().empty());
}

TEST_F(PriceActionsTest, SaveStopsWithoutQuotationData) {
  // Exactly 2000 characters count as missing, like a failed, unanswered or "nil" reply, so each
  // case must stop the save.
  struct Case {
    const char* name;
    PageScriptReply result;
  } cases[] = {
      {"2,000 characters", {true, true, std::string(2000, 'x')}},
      {"page failed", {true, false, std::string(3000, 'e')}},
      {"no answer", {false, false, ""}},
      {"nil", {true, true, "nil"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.messages.clear();
    browser.scripts.clear();
    browser.replies[EvalScriptFor("result")] = c.result;
    browser.answer("head", "{\"goods\":[]}");
    // Set to 1 first, so the test sees the failed save put it back to 0.
    w.PriceSave_status = 1;
    actions().PricesaveClick();
    // The keys typed last reach the page before it is asked for its data.
    EXPECT_EQ(browser.scripts, (std::vector<std::string>{"<settle input>", "newSupplierQuotation.borrowJson()"}));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"报价保存失败！"});
    EXPECT_EQ(w.PriceSave_status, 0);
    EXPECT_FALSE(fs::exists(folder.data(".price")));
  }
}

TEST_F(PriceActionsTest, SaveWithoutColumnsKeepsThePriceOnly) {
  // Six characters before the x's and two after make 8, so 1993 x's give 2001, one past the
  // minimum.
  const std::string quotation = "{\"v\":\"" + std::string(2001 - 8, 'x') + "\"}";
  ASSERT_EQ(quotation.size(), 2001u);
  pageAnswers(quotation, "");
  // The column data fails while the quotation is kept. .price is written with a CRLF, the status
  // stays 1, no .head is written, and only the grid message is shown.
  browser.replies[EvalScriptFor("head")] = {true, false, "ReferenceError: head is not defined"};
  actions().PricesaveClick();
  EXPECT_EQ(ui.messages, std::vector<std::string>{"报价网格列表保存失败！"});
  EXPECT_EQ(testutil::readFile(folder.data(".price")), quotation + "\r\n");
  EXPECT_EQ(w.PriceSave_status, 1);
  EXPECT_FALSE(fs::exists(folder.data(".head")));
}

TEST_F(PriceActionsTest, SaveStoresBothFilesAndMarksThePricePart) {
  w.tv.select(pricePart);
  pageAnswers(fullQuotation(), kHeadFile);
  actions().PricesaveClick();
  EXPECT_EQ(ui.messages, std::vector<std::string>{"保存成功"});
  // Both files are stored in the ANSI encoding with a CRLF appended.
  EXPECT_EQ(testutil::readFile(folder.data(".price")), common::utf8ToAnsi(fullQuotation()) + "\r\n");
  EXPECT_EQ(testutil::readFile(folder.data(".head")), common::utf8ToAnsi(kHeadFile) + "\r\n");
  EXPECT_EQ(w.PriceSave_status, 1);
  EXPECT_EQ(pricePart->state(), oiPricePartSaved);
  // The new state is also written to the tree file, on the third top node.
  EXPECT_EQ(savedOutline()[2], std::make_pair(std::string("报价部分"), int(oiPricePartSaved)));
  EXPECT_FALSE(fs::exists(folder.bidFolder / "price_fxbjb.pdf"));  // no tables yet: none built
}

TEST_F(PriceActionsTest, SaveRebuildsTablesThatExist) {
  // With Is_zgys "0", an existing itemised PDF is rebuilt from the new data and its hash matches
  // .price. With "1" the old file stays. Each run shows one message.
  for (const char* zgys : {"0", "1"}) {
    SCOPED_TRACE(zgys);
    w.Is_zgys = zgys;
    ui.messages.clear();
    testutil::writeFile(folder.bidFolder / "price_fxbjb.pdf", "old");
    pageAnswers(fullQuotation(), kHeadFile);
    actions().PricesaveClick();
    const bool rebuilt = std::string(zgys) == "0";
    EXPECT_EQ(testutil::readFile(folder.bidFolder / "price_fxbjb.pdf") != "old", rebuilt);
    EXPECT_EQ(ui.messages.size(), 1u);
    if (rebuilt) {
      EXPECT_TRUE(CheckPdfHash((folder.bidFolder / "price_fxbjb.pdf").string(), folder.data(".price").string(), ui));
    }
  }
}

TEST_F(PriceActionsTest, SealAddsThePriceTableNodesOnce) {
  // Without this data the seal stops and asks for a saved quotation, as SealStopsWithItsMessage
  // shows.
  folder.WriteClassicData();
  PriceActions buttons = actions();
  buttons.PriceSealClick();
  ASSERT_TRUE(ui.messages.empty()) << ui.messages.front();
  EXPECT_EQ(frames.closed, std::vector<std::string>{"HRPT"});
  // The first build adds two top nodes after the price part, with request ids 100 and 101, both in
  // the price-table state, and saves all five nodes to the tree file.
  EXPECT_EQ(topTexts(),
            (std::vector<std::string>{"资格审查", "偏离表", "报价部分", "开标一览表盖章", "分项报价表盖章"}));
  TreeNode* summary = w.tv.top(3);
  TreeNode* itemised = w.tv.top(4);
  EXPECT_EQ(summary->request()->requestId, "100");
  EXPECT_EQ(itemised->request()->requestId, "101");
  EXPECT_EQ(summary->request()->requestTitle, "开标一览表盖章");
  EXPECT_EQ(summary->request()->scoreRange, "0");
  EXPECT_EQ(summary->state(), oiPriceTable);
  EXPECT_EQ(itemised->state(), oiPriceTable);
  // Each table is opened once, the summary last.
  EXPECT_EQ(selections.selected, (std::vector<std::string>{"分项报价表盖章", "开标一览表盖章"}));
  EXPECT_EQ(savedOutline().size(), 5u);
  EXPECT_EQ(savedOutline()[4], std::make_pair(std::string("分项报价表盖章"), int(oiPriceTable)));
  // The first build leaves TBYL_Need_Water at 0; the rebuild below sets it to 1.
  EXPECT_EQ(w.TBYL_Need_Water, 0);
  EXPECT_TRUE(fs::exists(folder.bidFolder / "price_tbylb.pdf"));
  EXPECT_TRUE(fs::exists(folder.bidFolder / "price_fxbjb.pdf"));

  // Sealed since, then built again: the same nodes, unsealed, to be watermarked when opened.
  summary->setState(oiSealed);
  itemised->setState(oiSealed);
  selections.selected.clear();
  ui.messages.clear();
  buttons.PriceSealClick();
  // The rebuild adds no node. Both states go back to oiPriceTable, both watermark flags become 1,
  // and one message starting "你已经存报价PDF" is shown.
  EXPECT_EQ(w.tv.topCount(), 5);
  EXPECT_EQ(summary->state(), oiPriceTable);
  EXPECT_EQ(itemised->state(), oiPriceTable);
  EXPECT_EQ(w.TBYL_Need_Water, 1);
  EXPECT_EQ(w.FXBJ_Need_Water, 1);
  EXPECT_EQ(selections.selected, (std::vector<std::string>{"分项报价表盖章", "开标一览表盖章"}));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].rfind("你已经存报价PDF", 0), 0u);
}

TEST_F(PriceActionsTest, ItemisedOnlyConfigurationAddsOneNode) {
  folder.WriteClassicData();
  // "01" configures the itemised table alone: one node with its own title and id 101, and no
  // summary PDF.
  w.pdfConfigStatus = "01";
  PriceActions buttons = actions();
  buttons.PriceSealClick();
  ASSERT_TRUE(ui.messages.empty()) << ui.messages.front();
  EXPECT_EQ(topTexts(), (std::vector<std::string>{"资格审查", "偏离表", "报价部分", "投标分项报价表盖章"}));
  EXPECT_EQ(w.tv.top(3)->request()->requestId, "101");
  EXPECT_FALSE(fs::exists(folder.bidFolder / "price_tbylb.pdf"));
  EXPECT_EQ(selections.selected, std::vector<std::string>{"投标分项报价表盖章"});

  w.tv.top(3)->setState(oiSealed);
  buttons.PriceSealClick();
  // The rebuild reuses the single node, and only the itemised watermark flag is set.
  EXPECT_EQ(w.tv.topCount(), 4);
  EXPECT_EQ(w.tv.top(3)->state(), oiPriceTable);
  EXPECT_EQ(w.FXBJ_Need_Water, 1);
  EXPECT_EQ(w.TBYL_Need_Water, 0);
}

TEST_F(PriceActionsTest, SealStopsWithItsMessage) {
  PriceActions buttons = actions();
  buttons.PriceSealClick();  // nothing saved yet
  EXPECT_EQ(ui.messages, std::vector<std::string>{"请先保存报价，报价盖章失败！"});

  folder.WriteClassicData();
  package.setOfferTableName("");
  ui.messages.clear();
  buttons.PriceSealClick();
  EXPECT_EQ(ui.messages, std::vector<std::string>{"pdf盖章节点名称无效，请联系管理员！"});
  EXPECT_EQ(w.tv.topCount(), 3);
  EXPECT_TRUE(savedOutline().empty());
}

// ---- hosted: the one-second poll ------------------------------------------------------------

class HostedPollTest : public PriceActionsTest {
 protected:
  void SetUp() override {
    PriceActionsTest::SetUp();
    // The hosted authority code, checked later among the closed frames.
    w.gCA = "FJCA_KT";
    // Hosted data and both price files are written in the ANSI encoding. As the hash checks show,
    // .price serves the summary table and .subprice the itemised one.
    WriteAnsi(folder.data(".bjpdf"), kHostedFile);
    WriteAnsi(folder.data(".price"), "[{\"tableColumnConfig\":[]}]");
    WriteAnsi(folder.data(".subprice"), "{}");
    // Sets up the review tree: the quotation part with the summary table under it. The summary is
    // selected, and the flag "1" marks new data.
    quotation = AddReviewTreeNode(w.tvpsx, "5000", "电子报价", "0", "1", "1", "电子报价", nullptr);
    summary = AddReviewTreeNode(w.tvpsx, "5001", "开标一览表", "0", "1", "1", "开标一览表", quotation);
    w.tvpsx.select(summary);
    w.saasbjpdfstatus = "1";
  }
  TreeNode* quotation = nullptr;
  TreeNode* summary = nullptr;
};

TEST_F(HostedPollTest, NewDataBuildsTheTableAndItsPreviewNode) {
  // A seal of an earlier table under the same id.
  testutil::writeFile(folder.data(".gzinfo"), "5002,904711,\r\n");
  const fs::path reviewFile = folder.data(".treepsx");
  PriceActions buttons = actions();
  // The poll clears the flag, closes the frame and builds the summary PDF hashed against .price.
  // It marks the node and the part and adds one selected preview with id 904711 that needs a seal.
  // It also drops that id from .gzinfo and saves the review tree.
  buttons.Timer1Timer();
  ASSERT_TRUE(ui.messages.empty()) << ui.messages.front();
  EXPECT_EQ(w.saasbjpdfstatus, "0");
  EXPECT_EQ(frames.closed, std::vector<std::string>{"FJCA_KT"});
  EXPECT_TRUE(CheckPdfHash((folder.bidFolder / "price_tbylb.pdf").string(), folder.data(".price").string(), ui));
  EXPECT_EQ(summary->state(), kReviewPriceBuilt);
  EXPECT_EQ(quotation->state(), kReviewPricePartBuilt);
  ASSERT_EQ(summary->count(), 1);
  TreeNode* preview = summary->child(0);
  EXPECT_EQ(preview->text(), "开标一览表预览");
  EXPECT_EQ(preview->request()->requestId, "904711");
  EXPECT_EQ(preview->request()->sealNeed, "1");
  EXPECT_EQ(preview->request()->actionType, "1");
  EXPECT_EQ(preview->state(), kReviewPreviewSeal);
  EXPECT_EQ(w.tvpsx.selected(), preview);
  EXPECT_EQ(testutil::readFile(folder.data(".gzinfo")), "5002,\r\n");
  TreeModel back;
  loadTreeFile(reviewFile, TreeFileKind::Review, back);
  ASSERT_EQ(back.topCount(), 1);
  EXPECT_EQ(back.top(0)->child(0)->child(0)->text(), "开标一览表预览");

  // Nothing new: nothing happens.
  fs::remove(reviewFile);
  // The flag is "0" now, so this poll adds nothing and writes no file.
  buttons.Timer1Timer();
  EXPECT_EQ(summary->count(), 1);
  EXPECT_FALSE(fs::exists(reviewFile));

  // New data for the same node: rebuilt, watermarked when opened, its preview chosen again.
  w.tvpsx.select(summary);
  w.saasbjpdfstatus = "1";
  // No second preview appears: the summary's watermark flag is set and the existing preview is
  // selected again.
  buttons.Timer1Timer();
  EXPECT_EQ(summary->count(), 1);
  EXPECT_EQ(w.TBYL_Need_Water, 1);
  EXPECT_EQ(w.tvpsx.selected(), preview);
  EXPECT_TRUE(fs::exists(reviewFile));
}

TEST_F(HostedPollTest, ItemisedNodeWithoutSealAndTheDefaultFiles) {
  // Differs from the summary only in the sixth argument, "0" instead of "1", and its preview gets
  // sealNeed "0" and the no-seal state.
  TreeNode* itemised = AddReviewTreeNode(w.tvpsx, "5002", "分项报价表", "0", "1", "0", "分项报价表", quotation);
  w.tvpsx.select(itemised);
  testutil::writeFile(folder.data(".gzinfo"), "5001,904711,\r\n");
  actions().Timer1Timer();
  // Only the preview id is dropped from .gzinfo, leaving 5001.
  EXPECT_EQ(testutil::readFile(folder.data(".gzinfo")), "5001,\r\n");
  ASSERT_TRUE(ui.messages.empty()) << ui.messages.front();
  // The itemised table is built and hashed against .subprice, not .price.
  EXPECT_TRUE(CheckPdfHash((folder.bidFolder / "price_fxbjb.pdf").string(), folder.data(".subprice").string(), ui));
  ASSERT_EQ(itemised->count(), 1);
  EXPECT_EQ(itemised->child(0)->request()->sealNeed, "0");
  EXPECT_EQ(itemised->child(0)->state(), kReviewPreviewNoSeal);
  TreeModel back;
  loadTreeFile(folder.data(".treepsx"), TreeFileKind::Review, back);
  ASSERT_EQ(back.topCount(), 1);
  // The preview is saved under the quotation's second child, the itemised node.
  EXPECT_EQ(back.top(0)->child(1)->child(0)->text(), "分项报价表预览");
}

// While an encryption run reads the price PDFs and their hashes, new data waits: no table is
// built, no hash rewritten, the flag kept for after the run.
TEST_F(HostedPollTest, NothingWhileAnEncryptionRuns) {
  const std::string priceBefore = testutil::readFile(folder.data(".price"));
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  {
    EncryptionRunner run;
    // The run's work blocks on the condition variable until release is set, so the poll below
    // happens while it is still running.
    ASSERT_TRUE(run.start([&] {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return release; });
    }));
    // The poll is refused silently: no message, the flag kept at "1", no frame closed, no PDF,
    // .price unchanged and no preview.
    actions().Timer1Timer();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(w.saasbjpdfstatus, "1");
    EXPECT_TRUE(frames.closed.empty());
    EXPECT_FALSE(fs::exists(folder.bidFolder / "price_tbylb.pdf"));
    EXPECT_EQ(testutil::readFile(folder.data(".price")), priceBefore);
    EXPECT_EQ(summary->count(), 0);
    {
      std::lock_guard lock(m);
      release = true;
    }
    cv.notify_all();
    // Waiting inside the block lets the runner finish and go out of scope before the next poll.
    run.wait();
  }
  // The run over, the data that came meanwhile is handled.
  actions().Timer1Timer();
  ASSERT_TRUE(ui.messages.empty()) << ui.messages.front();
  EXPECT_EQ(w.saasbjpdfstatus, "0");
  EXPECT_TRUE(fs::exists(folder.bidFolder / "price_tbylb.pdf"));
  EXPECT_EQ(summary->count(), 1);
}

TEST_F(HostedPollTest, RefusedWithItsMessage) {
  // Both refusals show their message, clear the flag to "0" and build nothing.
  struct Case {
    const char* name;
    bool encrypted;
    bool otherNode;
    std::string message;
  } cases[] = {
      {"encrypted", true, false, "项目已加密或盖章环节，不允许保存，如需修改，请先撤销加密或进入相应环节！"},
      {"not a quotation node", false, true, "点击保存后等待生成好pdf再操作!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.messages.clear();
    window.encrypted = c.encrypted;
    // Selecting the quotation part instead of a table node makes the "not a quotation node" case.
    w.tvpsx.select(c.otherNode ? quotation : summary);
    w.saasbjpdfstatus = "1";
    actions().Timer1Timer();
    EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(w.saasbjpdfstatus, "0");
    EXPECT_EQ(summary->count(), 0);
    EXPECT_FALSE(fs::exists(folder.bidFolder / "price_tbylb.pdf"));
  }
}

}  // namespace
