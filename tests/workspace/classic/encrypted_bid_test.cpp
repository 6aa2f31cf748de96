// An encrypted bid refuses every change the same way, with the undo message: the classic
// outline's document list, page marks and deviation PDFs, the hosted upload tree's files and
// attachments, and the hosted review items' volumes and marks. Nothing in memory or on disk
// changes, and each refusal is said (a button that silently does nothing leaves the user guessing).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "support/classic_fakes.h"
#include "support/hosted_fakes.h"
#include "workspace/classic/classic_outline.h"
#include "workspace/classic/document_import.h"
#include "workspace/classic/page_marks.h"
#include "workspace/hosted/hosted_response_tree.h"

namespace fs = std::filesystem;
using namespace quenby;

namespace {

const char* kReply = R"({"code":"200","data":{"tree":[
  {"title":"投标文件","children":[{"requestId":"11","title":"报价函","actionType":"0","sealNeed":"1"},
    {"requestId":"12","title":"营业执照","actionType":"2","sealNeed":"0","importedFileType":"jpg,pdf"}]}],
  "evaluation":[{"requestId":"E","title":"商务","children":[{"requestId":"E1","title":"业绩项","actionType":"3"}]}]}})";

// Fixture that builds a bid with something to change in every tree, then marks all three views as
// encrypted, so each refused action can be compared against one unchanged snapshot.
struct EncryptedBid : ::testing::Test {
  hostedtest::HostedPackage pkg;
  classictest::FakePage page;
  hostedtest::FakeUploadView uploadView;
  hostedtest::FakeReviewView reviewView;
  hostedtest::FakeFrame frame;
  OpenPackage package = pkg.opened();
  MainWindowState w{package};
  ClassicContext ctx{page, w, pkg.session, pkg.policy, {}, page};
  PageMarks marks{ctx};
  ClassicNavigation nav{ctx, marks};
  DocumentImport docs{ctx, nav};
  hostedtest::FakeStepFrames frames{&frame};
  hostedtest::FakePriceHashes hashes;
  std::unique_ptr<HostedUploadController> upload;
  std::unique_ptr<ReviewMarkingController> review;
  // These pointers are set in SetUp, and the cases select them: the part holding the document, its
  // marked item, and the filled deviation item.
  TreeNode *part = nullptr, *item = nullptr, *deviation = nullptr;
  fs::path document, chosen;

  void SetUp() override {
    fs::create_directories(pkg.bidFolder());
    package.setBidFolder(pkg.bidFolder());
    package.setHostedStep(HostedStep::Upload);
    pkg.policy.singleFileSizeMb = 1;
    w.gCA = "HRPT";
    w.pdfCountLimit = "-1";
    document = pkg.bidFolder() / "DOC1.pdf";
    testutil::writeFile(document, "%PDF-1.4\nbid\n%%EOF\n");
    testutil::writeFile(pkg.bidFolder() / "techDeviation.pdf", "%PDF-1.4\ndeviation\n%%EOF\n");
    chosen = pkg.dir / "in" / "新文件.pdf";
    testutil::writeFile(chosen, "%PDF-1.4\nnew\n%%EOF\n");

    // The classic outline: a part with its document and a marked item, a deviation item with its PDF.
    part = AddOutlineNode(w.tv, "1", "资格审查", "", 0, "", "", "", nullptr, "", "0");
    // The part is marked imported and points at DOC1.pdf, so the delete-document and assign cases
    // have a real file and row to refuse.
    part->setState(oiReviewPartImported);
    part->request()->bookMark = document.string();
    item = AddOutlineNode(w.tv, "1001", "营业执照", "", 0, "", "", "", part, "", "0");
    item->setState(oiReviewItemMarked);
    // The item's marks are "1*2*"; FillPageMarks in the test loads them, so the mark list has a
    // row 0 for the delete-mark case.
    item->request()->bookMark = "1*2*";
    AddOutlineNode(w.tv, "2", "技术部分", "", 0, "", "", "", nullptr, "", "0");
    TreeNode* dev = AddOutlineNode(w.tv, "98", "偏离表", "", 0, "", "", "", nullptr, "", "0");
    dev->setState(oiDeviationPartFilled);
    deviation = AddOutlineNode(w.tv, "9800", "技术偏离表", "", 0, "", "1", "1", dev, "", "");
    deviation->setState(oiDeviationItemFilled);
    deviation->request()->bookMark = (pkg.bidFolder() / "techDeviation.pdf").string();
    // Row 0 is the import entry and row 1 is the imported document, so fileRow 0 means import and
    // fileRow 1 means the listed document.
    docs.setRows({FileListRow{std::string(kImportEntryCaption), {std::string(kImportEntryCaption)}},
                  FileListRow{"资格证明.pdf", {"DOC1.pdf", "2024-05-20 09:30:00", "md5"}}});

    // The hosted trees: the document and the attachment imported, the review item mapped and marked.
    EXPECT_TRUE(buildResponseTrees(common::Json::parse(kReply), w.tvsaas, w.tvpsx).ok);
    // Only nodes with an actionType (the leaves 11 and 12) become imported with DOC1.pdf; the part
    // node "投标文件" has none and stays untouched.
    w.tvsaas.forEach([&](TreeNode& n) {
      if (n.request()->actionType.empty()) return;
      n.setState(10);
      n.request()->importedFileName = "DOC1.pdf";
      n.request()->bookMark = document.string();
    });
    // E1 is the single review item under the evaluation part; it is mapped to upload item 11 and
    // given marks, so volume and mark changes have something to alter.
    TreeNode* e1 = w.tvpsx.top(0)->child(0);
    e1->setState(1);
    e1->request()->bookMark = document.string();
    e1->request()->fcrequestId = "11";
    e1->request()->bookMark_bj = "1*2*";

    review = std::make_unique<ReviewMarkingController>(reviewView, w, pkg.session, pkg.policy, frames, hashes,
                                                       "/opt/quenby/Quenby");
    // The deviation item's outline saves through the context.
    upload = std::make_unique<HostedUploadController>(uploadView, w, pkg.session, pkg.policy, frames, hashes,
                                                      review.get(), &nav);
    // The volume list is filled while the bid is still open, so the later fcpdfChange(1) has an
    // entry to pick instead of failing for lack of one.
    review->FillVolumeList();
    // Encryption is switched on last, after every setup write has gone through; from here on, any
    // change must be refused.
    page.encrypted = uploadView.encrypted = reviewView.encrypted = true;
  }

  // Everything a change could touch: the four trees' nodes and the files of both folders.
  std::string snapshot() {
    std::string s;
    // Every node's text, state, both mark strings, volume mapping and imported name go in, so any
    // field a refused action sets shows up as a difference.
    for (TreeModel* t : {&w.tv, &w.tvsaas, &w.tvpsx})
      t->forEach([&](TreeNode& n) {
        const TRequest& r = *n.request();
        s += n.text() + "|" + std::to_string(n.state()) + "|" + r.bookMark + "|" + r.bookMark_bj + "|" + r.fcrequestId +
             "|" + r.importedFileName + "\n";
      });
    // File contents from the bid folder and the data folder are included, so a write, a new file
    // or a removal on disk changes the snapshot.
    for (const fs::path& folder : {pkg.bidFolder(), pkg.dir / "app" / "data"})
      for (const auto& e : fs::directory_iterator(folder))
        s += e.path().string() + "=" + testutil::readFile(e.path()) + "\n";
    // Row and mark counts catch in-memory list changes that never reach a tree or a file.
    s += std::to_string(docs.rows().size()) + " rows, " + std::to_string(marks.entries().size()) + " marks";
    return s;
  }
  // Messages from all three views are gathered and then cleared, so each case is checked against
  // only the messages it produced.
  std::vector<std::string> messages() {
    std::vector<std::string> all = page.messages;
    all.insert(all.end(), uploadView.messages.begin(), uploadView.messages.end());
    all.insert(all.end(), reviewView.messages.begin(), reviewView.messages.end());
    page.messages.clear(), uploadView.messages.clear(), reviewView.messages.clear();
    return all;
  }
};

TEST_F(EncryptedBid, EveryChangeIsRefusedWithTheUndoMessage) {
  struct Case {
    const char* action;
    std::function<void()> run;
  } cases[] = {
      {"导入标书文件...",
       [&] {
         page.files = {chosen.string()};
         page.fileRow = 0;
         docs.ListView1Click();
       }},
      {"assign a document",
       [&] {
         // Top node 1 is the technical part, which has no document yet, so this click would assign
         // row 1's document to it.
         w.tv.select(w.tv.top(1));
         page.fileRow = 1;
         docs.ListView1Click();
       }},
      {"删除 a document",
       [&] {
         page.fileRow = 1;
         docs.N3Click();
       }},
      {"标记开始位置",
       [&] {
         w.tv.select(item);
         marks.BitBtn3Click();
       }},
      {"标记结束位置",
       [&] {
         w.tv.select(item);
         marks.BitBtn1Click();
       }},
      {"删除 a mark",
       [&] {
         w.tv.select(item);
         page.markRow = 0;
         marks.N1Click();
       }},
      {"导入PDF on a deviation item",
       [&] {
         // The attachment mode is set to the technical deviation, so the same upload click works
         // on the outline's deviation item and not on the upload tree.
         w.UploadAttactment = TUploadAttactment::uaTechDeviation;
         w.tv.select(deviation);
         uploadView.choices = {chosen};
         upload->saasinpdfClick();
       }},
      {"删除 on a deviation item",
       [&] {
         w.UploadAttactment = TUploadAttactment::uaTechDeviation;
         w.tv.select(deviation);
         upload->saasdelpdfClick();
       }},
      {"导入PDF on the upload tree",
       [&] {
         w.UploadAttactment = TUploadAttactment::uaSaas;
         w.tvsaas.select(w.tvsaas.top(0)->child(0));
         uploadView.choices = {chosen};
         upload->saasinpdfClick();
       }},
      {"删除 on the upload tree",
       [&] {
         w.UploadAttactment = TUploadAttactment::uaSaas;
         w.tvsaas.select(w.tvsaas.top(0)->child(0));
         upload->saasdelpdfClick();
       }},
      {"附件上传",
       [&] {
         w.tvsaas.select(w.tvsaas.top(0)->child(1));
         uploadView.choices = {chosen};
         upload->affixupClick();
       }},
      {"附件删除",
       [&] {
         w.tvsaas.select(w.tvsaas.top(0)->child(1));
         upload->affixdelClick();
       }},
      {"分册",
       [&] {
         w.tvpsx.select(w.tvpsx.top(0)->child(0));
         // Index 1 asks to move the selected review item to another volume from the list filled in
         // SetUp.
         review->fcpdfChange(1);
       }},
      {"标记开始位置 of a review item",
       [&] {
         w.tvpsx.select(w.tvpsx.top(0)->child(0));
         // The frame reports a position, so the start mark would have a page to record if it were
         // not refused.
         frame.positions = {{"3", 3}};
         review->BitBtn4Click();
       }},
      {"标记结束位置 of a review item",
       [&] {
         w.tvpsx.select(w.tvpsx.top(0)->child(0));
         frame.positions = {{"4", 4}};
         review->BitBtn5Click();
       }},
      {"删除 a review mark",
       [&] {
         w.tvpsx.select(w.tvpsx.top(0)->child(0));
         // The review marks "1*2*" are loaded, so MenuItem1Click(0) has a row to delete.
         review->FillReviewMarkList("1*2*");
         review->MenuItem1Click(0);
       }},
  };
  // The page marks are loaded before the snapshot, so the mark count in "before" includes them and
  // the delete-mark case has a row.
  marks.FillPageMarks(item->request()->bookMark);
  const std::string before = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    c.run();
    // Exactly one message per case: a silent refusal or a repeated message fails here, and ASSERT
    // stops before later cases run against an unknown state.
    ASSERT_EQ(messages(), std::vector<std::string>{std::string(kEncryptedChangeMessage)});
    // The shared message must carry the undo-encryption wording, so that every refusal tells the
    // user the same way out.
    EXPECT_NE(std::string(kEncryptedChangeMessage).find("请先撤销加密"), std::string::npos);
    EXPECT_EQ(snapshot(), before);
    // The tree working file must not exist after any case; writing it would be a change made to
    // disk.
    EXPECT_FALSE(fs::exists(package.workingFile(WorkingFile::Tree)));
    // A refused import must not open the document frame or stamp a watermark.
    EXPECT_TRUE(frame.opened.empty());
    EXPECT_TRUE(frame.watermarks.empty());
  }
}

}  // namespace
