// The bid preview without a window: which tree it loads, what each selected node shows (the
// served document, the viewer, the quotation page, the mark list), and a missing or malformed
// tree file giving one message with nothing opened.
#include <gtest/gtest.h>

#include "core/damaged_file.h"
#include "support/main_window_fakes.h"
#include "support/scripted_ui.h"
#include "support/testutil.h"
#include "workspace/bid_preview_controller.h"
#include "workspace/package/preview_fixture.h"

using namespace quenby;
using namespace previewtest;
namespace fs = std::filesystem;

namespace {

using FakeUi = testsupport::ScriptedUi;

// Records what the controller asks of the preview window: URLs loaded and scripts run, in order;
// the mark list; the caption; part visibility; and counts of tree disables, repaints,
// developer-tool openings and message processing. Tests assert on these calls instead of driving a
// browser.
struct FakeView : IBidPreviewView {
  std::vector<std::string> loads, scripts;
  std::vector<PageMarkEntry> marks;
  std::string caption;
  // The starting values are: strip shown, mark list hidden, tree enabled and no mark selected
  // (-1). A test can therefore tell whether the controller changed any of them.
  bool strip = true, markList = false, treeEnabled = true;
  int treeDisables = 0, repaints = 0, devTools = 0, selectedMark = -1, processed = 0;

  void setTreeEnabled(bool enabled) override {
    treeEnabled = enabled;
    // Only disabling is counted. The classic test expects three disables for three selections
    // while treeEnabled ends true.
    if (!enabled) ++treeDisables;
  }
  void repaintTree() override { ++repaints; }
  void setPartVisible(PreviewPart part, bool visible) override {
    (part == PreviewPart::CaptionStrip ? strip : markList) = visible;
  }
  void setCaption(const std::string& text) override { caption = text; }
  void setPageMarks(const std::vector<PageMarkEntry>& m) override { marks = m; }
  void selectPageMark(int row) override { selectedMark = row; }
  void loadUrl(const std::string& url) override { loads.push_back(url); }
  void runScript(const std::string& script) override { scripts.push_back(script); }
  void openDevTools() override { ++devTools; }
  void processMessages() override { ++processed; }
  // Only loads and scripts are cleared; caption, marks, flags and counters keep their latest
  // values across selections.
  void clearCalls() { loads.clear(), scripts.clear(); }
};

// Walks the tree in first/next order and returns the first node whose text matches. A missing node
// records a non-fatal failure and returns null, so the test goes on.
TreeNode* find(TreeModel& t, const std::string& text) {
  for (TreeNode* n = t.first(); n; n = t.next(n))
    if (n->text() == text) return n;
  ADD_FAILURE() << "no node " << text;
  return nullptr;
}

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh package S1-P1 with three placeholder PDFs, each holding only a
    // header. Their paths contain spaces, parentheses and Chinese characters.
    openPackage(package, dir.path(), "S1-P1");
    docs = {(dir / "bids/项目 一(1)/商务 文件.pdf").string(), (dir / "bids/项目 一(1)/技术.pdf").string()};
    tech = (dir / "bids/项目 一(1)/techDeviation.pdf").string();
    for (const auto& f : {docs.first, docs.second, tech}) testutil::writeFile(f, "%PDF-1.4\n");
    ctl.priceurl = "http://sim/quote/qryQuote/P1/S1?port=31000";
    ctl.priceurl_fx = "http://sim/bidclient/v3/qryQuote/P1/S1";
    ctl.Setpriceport("31000");
  }
  // Saves the outline as data/S1-P1.tree and opens in mode 0; hosted saves the review tree as
  // .treepsx and opens in mode 1. Both clear recorded calls, so a test sees only what its own
  // selections cause. A failed ASSERT here returns from the helper only.
  void classic() {
    TreeModel t;
    buildClassicOutline(t, docs, tech);
    saveClassic(dir / "data/S1-P1.tree", t);
    ctl.XmOrSaas = 0;
    ASSERT_TRUE(ctl.FormShow());
    view.clearCalls();
  }
  void hosted() {
    TreeModel t;
    buildReviewTree(t, docs, (dir / "bids/项目 一(1)/price_tbylb.pdf").string());
    saveReview(dir / "data/S1-P1.treepsx", t);
    ctl.XmOrSaas = 1;
    ASSERT_TRUE(ctl.FormShow());
    view.clearCalls();
  }
  // Hands the node found by its text to selectionChanged, as a click on it would.
  void select(const std::string& text) { ctl.selectionChanged(find(ctl.tree(), text)); }

  testutil::TempDir dir;
  Docs docs;
  std::string tech;
  FakeUi ui;
  FakeView view;
  ServedPdf servedPdf;
  OpenPackage package;
  // ctl is declared after everything it takes by reference, so those members are built before it
  // and destroyed after it.
  BidPreviewController ctl{view, ui, servedPdf, package};
  std::string served() const { return servedPdf.get(); }
  const std::string viewer = "http://127.0.0.1:31000/web/viewer.html";
};

// pageMarkEntries splits on "*" and alternates start and end captions. In "3*5*12,0,0*7" the
// fields are 3, 5 and 12,0,0, and the unterminated 7 is dropped. "4" gives nothing and "**" gives
// two entries. pageMarkNumber accepts only a plain integer, sign included. Commas, a trailing
// space, letters, empty text and a value beyond int range all give 0.
TEST(PreviewMarks, EntriesAndPages) {
  auto e = pageMarkEntries("3*5*12,0,0*7");
  ASSERT_EQ(e.size(), 3u);  // text after the last "*" is ignored
  EXPECT_EQ(e[0], (PageMarkEntry{"开始位置：3", "3"}));
  EXPECT_EQ(e[1], (PageMarkEntry{"结束位置：5", "5"}));
  EXPECT_EQ(e[2], (PageMarkEntry{"开始位置：12,0,0", "12,0,0"}));
  EXPECT_TRUE(pageMarkEntries("").empty());
  EXPECT_TRUE(pageMarkEntries("4").empty());
  EXPECT_EQ(pageMarkEntries("**").size(), 2u);

  const std::pair<const char*, int> pages[] = {{"3", 3}, {"12", 12}, {"12,0,0", 0}, {"", 0},
                                               {"x", 0}, {"-2", -2}, {"3 ", 0},     {"99999999999", 0}};
  for (auto [text, n] : pages) EXPECT_EQ(pageMarkNumber(text), n) << text;
}

// XmOrSaas is left unset here, and the controller still reads the .tree file. It loads about:blank
// and then the viewer, while fCurUrl stays about:blank. Node 资质 keeps the saved bookMark "3*5*"
// and state 1.
TEST_F(PreviewTest, ShowingLoadsTheClassicOutlineThenTheViewer) {
  TreeModel t;
  buildClassicOutline(t, docs, tech);
  saveClassic(dir / "data/S1-P1.tree", t);
  ASSERT_TRUE(ctl.FormShow());
  EXPECT_TRUE(ui.texts().empty());
  EXPECT_EQ(ctl.tree().size(), t.size());
  EXPECT_EQ(view.loads, (std::vector<std::string>{"about:blank", viewer}));
  EXPECT_EQ(ctl.fCurUrl(), "about:blank");
  EXPECT_EQ(previewViewerUrl(), viewer);
  TreeNode* n = find(ctl.tree(), "资质");
  EXPECT_EQ(n->request()->bookMark, "3*5*");
  EXPECT_EQ(n->state(), 1);
}

TEST_F(PreviewTest, MissingOrMalformedTreeShowsOneMessageAndOpensNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"missing", nullptr},
      {"not xml", "<tree2xml><item"},
      {"no imageIndex", "<tree2xml state=\"1\"><item requestName=\"a\" selectedIndex=\"0\"/></tree2xml>"},
      {"index not a number",
       "<tree2xml state=\"1\"><item requestName=\"a\" imageIndex=\"x\" selectedIndex=\"0\"/></tree2xml>"},
      {"wrong root", "<html/>"},
  };
  // Each case runs in both modes. Both tree files are removed first, so only the case's file
  // exists. The single message must name that mode's file, and neither a load nor a tree may
  // remain.
  for (int mode : {0, 1}) {
    for (auto [name, bytes] : cases) {
      SCOPED_TRACE(std::string(name) + (mode ? " hosted" : " classic"));
      fs::remove(dir / "data/S1-P1.tree"), fs::remove(dir / "data/S1-P1.treepsx");
      if (bytes) testutil::writeFile(dir / (mode ? "data/S1-P1.treepsx" : "data/S1-P1.tree"), bytes);
      // ui and view are shared across iterations, so their records are cleared per case.
      ui.asked.clear(), view.loads.clear();
      ctl.XmOrSaas = mode;
      EXPECT_FALSE(ctl.FormShow());
      ASSERT_EQ(ui.texts().size(), 1u);
      EXPECT_NE(ui.texts()[0].find(mode ? "S1-P1.treepsx" : "S1-P1.tree"), std::string::npos);
      EXPECT_TRUE(view.loads.empty());
      EXPECT_TRUE(ctl.tree().empty());
    }
  }
}

// A damaged tree file (no node at all, not a tree file) is kept aside with its bytes and
// written again from the tree the workspace holds, which the window then shows; without one
// the window opens nothing.
TEST_F(PreviewTest, ADamagedTreeIsKeptAsideAndWrittenAgainFromTheOpenTree) {
  // Eight runs: two modes, an empty file and a truncated one, with and without a tree held by the
  // workspace. Each run uses its own folder, ui and view. The original bytes always end up in
  // keptAside(file), the workspace is asked once for the mode's kind, and one message names both
  // files and the outcome.
  TreeModel classicTree, reviewTree;
  buildClassicOutline(classicTree, docs, tech);
  buildReviewTree(reviewTree, docs);
  for (int mode : {0, 1}) {
    for (const char* bytes : {"", "<tree2xml><item"}) {
      for (bool workspaceHoldsIt : {true, false}) {
        SCOPED_TRACE(std::to_string(mode) + " \"" + bytes + "\"" + (workspaceHoldsIt ? " written again" : ""));
        testutil::TempDir data;
        OpenPackage open;
        openPackage(open, data.path(), "S1-P1");
        const fs::path file = data / (mode ? "data/S1-P1.treepsx" : "data/S1-P1.tree");
        testutil::writeFile(file, bytes);
        FakeOpenTrees trees;
        trees.file = file;
        if (workspaceHoldsIt) trees.tree = mode ? &reviewTree : &classicTree;
        FakeUi shownUi;
        FakeView shownView;
        BidPreviewController preview{shownView, shownUi, servedPdf, open, &trees};
        preview.XmOrSaas = mode;
        EXPECT_EQ(preview.FormShow(), workspaceHoldsIt);
        const fs::path aside = keptAside(file);
        EXPECT_EQ(testutil::readFile(aside), bytes);
        EXPECT_EQ(trees.asked, std::vector<TreeFileKind>{mode ? TreeFileKind::Review : TreeFileKind::Outline});
        EXPECT_EQ(shownUi.texts(),
                  std::vector<std::string>{
                      damagedFileMessage(mode ? "评审响应目录文件" : "标书目录文件", file, aside,
                                         workspaceHoldsIt ? "已按当前打开的项目重新写入该文件。"
                                                          : "当前没有可据以重新写入的目录，请重新打开该项目。")});
        // When the file is written again, the shown tree has as many nodes as the held one, and
        // the two usual loads (about:blank, then the viewer) happen.
        EXPECT_EQ(preview.tree().size(), workspaceHoldsIt ? (mode ? reviewTree : classicTree).size() : 0u);
        EXPECT_EQ(shownView.loads.size(), workspaceHoldsIt ? 2u : 0u);
      }
    }
  }
}

TEST_F(PreviewTest, ClassicDocumentsAreServedOnceAndMarksMoveTheViewer) {
  classic();
  // Selecting a part serves its document, reloads the viewer and runs loadPdf with an empty
  // argument. The caption becomes the part's name and the strip stays shown.
  select("商务部分");
  EXPECT_EQ(served(), docs.first);
  EXPECT_EQ(view.loads, (std::vector<std::string>{viewer}));
  EXPECT_EQ(view.scripts, (std::vector<std::string>{"loadPdf(\"\")"}));
  EXPECT_EQ(view.caption, "商务部分");
  EXPECT_FALSE(view.markList);
  EXPECT_TRUE(view.strip);

  // An item of the part: its marks, the first one shown; the document is already served.
  view.clearCalls();
  select("资质");
  EXPECT_TRUE(view.loads.empty());
  EXPECT_EQ(view.caption, "商务部分");
  EXPECT_TRUE(view.markList);
  ASSERT_EQ(view.marks.size(), 2u);
  EXPECT_EQ(view.marks[1].caption, "结束位置：5");
  EXPECT_EQ(view.selectedMark, 0);
  EXPECT_EQ(view.scripts, (std::vector<std::string>{"gotoPage(3)"}));
  view.clearCalls();
  // The second mark (5) moves to page 5. Row -1 runs no script.
  ctl.lvPagesClick(1);
  ctl.lvPagesClick(-1);
  EXPECT_EQ(view.scripts, (std::vector<std::string>{"gotoPage(5)"}));

  // An item of the other part reloads the viewer with that part's document.
  view.clearCalls();
  // 方案 belongs to the other part, so the served document changes. The viewer reloads and then goes
  // to the item's first mark; the third mark's page comes out as 0.
  select("方案");
  EXPECT_EQ(served(), docs.second);
  EXPECT_EQ(view.scripts, (std::vector<std::string>{"loadPdf(\"\")", "gotoPage(2)"}));
  view.clearCalls();
  ctl.lvPagesClick(2);
  EXPECT_EQ(view.scripts, (std::vector<std::string>{"gotoPage(0)"}));

  // The tree is disabled while each selection is handled, and enabled after.
  EXPECT_EQ(view.treeDisables, 3);
  EXPECT_TRUE(view.treeEnabled);
}

TEST_F(PreviewTest, ClassicPartsWithoutDocumentsDeviationAndPriceTables) {
  // A part without a document loads only about:blank. Its items keep the part's caption and show
  // no marks.
  classic();
  select("服务部分");
  EXPECT_EQ(view.loads, (std::vector<std::string>{"about:blank"}));
  EXPECT_EQ(ctl.fCurUrl(), "about:blank");
  view.clearCalls();
  select("承诺");  // an item of a part without a document
  EXPECT_TRUE(view.loads.empty());
  EXPECT_FALSE(view.markList);
  EXPECT_EQ(view.caption, "服务部分");
  select("偏离表");  // "98": nothing happens
  EXPECT_TRUE(view.loads.empty());

  // The first deviation items reload whenever their file exists.
  for (int i = 0; i < 2; ++i) {
    view.clearCalls();
    select("技术偏离表");
    EXPECT_EQ(view.loads, (std::vector<std::string>{viewer}));
    EXPECT_EQ(served(), tech);
    EXPECT_FALSE(view.strip);
  }

  view.clearCalls();
  // The empty bookMark is replaced by the path of the bid folder's price_tbylb.pdf, and that file
  // is served with the strip hidden.
  select("投标报价表盖章");  // empty bookMark: the bid folder's summary table
  const std::string tbylb = (dir / "bids/项目 一(1)/price_tbylb.pdf").string();
  EXPECT_EQ(find(ctl.tree(), "投标报价表盖章")->request()->bookMark, tbylb);
  EXPECT_EQ(served(), tbylb);
  EXPECT_EQ(view.loads.size(), 1u);
  EXPECT_FALSE(view.strip);
}

TEST_F(PreviewTest, ClassicPricePartShowsTheQuotationPageWithItsSavedData) {
  classic();
  testutil::writeFile(dir / "data/S1-P1.price", "{\"a\":\"\xb1\xa8\xbc\xdb\"}");  // "报价" in CP936
  select("报价部分");
  EXPECT_EQ(view.loads, (std::vector<std::string>{"about:blank", ctl.priceurl}));
  EXPECT_EQ(ctl.fCurUrl(), ctl.priceurl);
  // The saved CP936 text reaches the page as UTF-8, wrapped in setborrowJson with "\r\n" before
  // the closing parenthesis.
  EXPECT_EQ(view.scripts, (std::vector<std::string>{"newSupplierQuotation.setborrowJson({\"a\":\"报价\"}\r\n)"}));
  EXPECT_FALSE(view.strip);
  view.clearCalls();
  // When the price page finishes loading, only its buttons are hidden.
  ctl.WebBrowser2LoadEnd();
  EXPECT_EQ(view.scripts, (std::vector<std::string>{"newSupplierQuotation.hideButtons()"}));

  // Selected again: no reload, the saved data is pushed once more.
  view.clearCalls();
  select("报价部分");
  EXPECT_TRUE(view.loads.empty());
  EXPECT_EQ(view.scripts.size(), 1u);

  // Without saved data the page is shown as it is; the viewer's load ends hide nothing.
  fs::remove(dir / "data/S1-P1.price");
  view.clearCalls();
  select("报价部分");
  EXPECT_TRUE(view.scripts.empty());
  select("商务部分");
  view.clearCalls();
  ctl.WebBrowser2LoadEnd();
  EXPECT_TRUE(view.scripts.empty());
}

TEST_F(PreviewTest, HostedReviewTree) {
  // In hosted mode, 电子报价 hides the strip and loads nothing. 开标一览表 gets bookMark set to the
  // package's .price file and repaints the tree once. 分项报价表 loads the itemised URL.
  hosted();
  select("电子报价");
  EXPECT_FALSE(view.strip);
  EXPECT_TRUE(view.loads.empty());

  select("开标一览表");
  EXPECT_EQ(view.loads, (std::vector<std::string>{"about:blank", ctl.priceurl}));
  EXPECT_EQ(find(ctl.tree(), "开标一览表")->request()->bookMark, (dir / "data/S1-P1.price").string());
  EXPECT_EQ(view.repaints, 1);
  view.clearCalls();
  select("分项报价表");
  EXPECT_EQ(view.loads, (std::vector<std::string>{"about:blank", ctl.priceurl_fx}));
  view.clearCalls();
  ctl.WebBrowser2LoadEnd();
  EXPECT_EQ(view.scripts, (std::vector<std::string>{"newSupplierQuotation.hideButtons()"}));

  view.clearCalls();
  select("开标一览表预览");
  EXPECT_EQ(view.loads, (std::vector<std::string>{viewer}));
  EXPECT_TRUE(view.scripts.empty());  // the hosted handler loads the viewer without a script

  view.clearCalls();
  // 资信 has marks 4 and 6: the first is listed as 开始位置：4, and row 1 goes to page 6.
  select("资信");  // marked
  EXPECT_EQ(served(), docs.first);
  EXPECT_EQ(view.loads, (std::vector<std::string>{viewer}));
  EXPECT_TRUE(view.markList);
  ASSERT_EQ(view.marks.size(), 2u);
  EXPECT_EQ(view.marks[0].caption, "开始位置：4");
  ctl.lvPagesClick(1);
  EXPECT_EQ(view.scripts, (std::vector<std::string>{"gotoPage(6)"}));

  view.clearCalls();
  select("业绩");  // mapped, not marked
  EXPECT_EQ(served(), docs.second);
  EXPECT_EQ(view.loads.size(), 1u);
  EXPECT_TRUE(view.marks.empty());

  view.clearCalls();
  // Unmapped nodes load nothing and leave the served document as it was; messages are still
  // processed.
  select("人员");  // not mapped
  select("商务评审");
  EXPECT_TRUE(view.loads.empty());
  EXPECT_EQ(served(), docs.second);
  EXPECT_GE(view.processed, 1);
}

// The main window's hidden "标书预览" buttons and "上传附件".
TEST_F(PreviewTest, OpenerHandsOverTheModeThePortAndTheQuotationPages) {
  // The project list's preview button is pressed with tags 0 and 1, and a PDF is set as served
  // before each press. Both requests carry the window's port and URLs by mode: the classic one has
  // no itemised URL and the hosted one has it. The upload button opens the attachment window once.
  mainfake::FakeMainView mainView;
  mainfake::FakeLauncher launcher;
  OpenPackage package;
  MainWindowState w{package};
  w.priceport = "30007";
  w.priceurl = "http://sim/a";
  w.priceurl_fx = "http://sim/b";
  std::vector<BidPreviewRequest> previews;
  int attachments = 0;
  ServedPdf servedPdf;
  struct Windows : IPreviewWindows {
    std::vector<BidPreviewRequest>& previews;
    int& attachments;
    ServedPdf& served;
    Windows(std::vector<BidPreviewRequest>& p, int& a, ServedPdf& s) : previews(p), attachments(a), served(s) {}
    void showBidPreview(const BidPreviewRequest& r) override {
      EXPECT_EQ(served.get(), "");  // cleared before the window opens
      previews.push_back(r);
    }
    void showUploadAttach() override { ++attachments; }
  } windows(previews, attachments, servedPdf);
  mainfake::FakeWorkflows flows{package};
  MainWindowEnvironment env = mainfake::testEnvironment(launcher, nullptr);
  env.previews = &windows;
  env.servedPdf = &servedPdf;
  ProgramPaths paths(dir.path());
  const Session session;
  ProjectListController main(mainView, w, paths, session, env, flows.workflows);
  for (int tag : {0, 1}) {
    servedPdf.set("/x.pdf");
    main.btnPreviewClick(tag);
  }
  main.btnUploadAttachClick();
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews[0].XmOrSaas, 0);
  EXPECT_EQ(previews[0].priceport, "30007");
  EXPECT_EQ(previews[0].priceurl, "http://sim/a");
  EXPECT_EQ(previews[0].priceurl_fx, "");  // the classic preview has no itemised page
  EXPECT_EQ(previews[1].XmOrSaas, 1);
  EXPECT_EQ(previews[1].priceurl_fx, "http://sim/b");
  EXPECT_EQ(attachments, 1);
}

TEST_F(PreviewTest, DeveloperToolsButton) {
  // Button1Click opens the developer tools exactly once.
  ctl.Button1Click();
  EXPECT_EQ(view.devTools, 1);
}

}  // namespace
