// The upload step: imports and deletions of response PDFs and attachments, each saved to the
// upload tree's file at once, names checked before they become paths in the bid folder, the
// watermark refusal that leaves nothing behind, and what selecting a node shows.
#include <gtest/gtest.h>

#include <deque>
#include <regex>

#include "platform/temporary_names.h"
#include "support/failing_copier.h"
#include "support/hosted_fakes.h"
#include "support/pdf_kinds.h"
#include "workspace/hosted/hosted_upload_controller.h"
#include "workspace/package/tree_file.h"

using namespace hostedtest;
namespace fs = std::filesystem;

namespace {

// The reply builds three leaves that the fixture reaches by position: "11" (first child of the
// first top node, needs a seal), "12" (second child, an attachment that takes jpg and pdf) and
// "13" (the only child of the second top node, under "电子报价").
const char* kReply = R"({"code":"200","data":{"tree":[
  {"title":"投标文件","children":[{"requestId":"11","title":"报价函","actionType":"0","sealNeed":"1"},
    {"requestId":"12","title":"营业执照","actionType":"2","sealNeed":"0","importedFileType":"jpg,pdf"}]},
  {"title":"电子报价","children":[{"requestId":"13","title":"分项报价表","actionType":"1","sealNeed":"1"}]}]}})";

// Each test builds its own fixture, so the bid folder, ".tree" and ".gzinfo" start fresh; the
// controller is made last, once the upload tree and the sealed list exist.
struct Upload {
  HostedPackage pkg;
  FakeUploadView view;
  FakeFrame frameObj;
  OpenPackage package = pkg.opened();
  MainWindowState state{package};
  FakeStepFrames frames{&frameObj};
  FakePriceHashes hashes;
  FakeReviewVolumes review;
  // The watermark checks in the first test look only at the prefix "2023-11-1", which this instant
  // gives on 14 or 15 November, whatever the local offset.
  testutil::FixedClock clock{std::chrono::system_clock::from_time_t(1700000000)};
  std::unique_ptr<HostedUploadController> ctl;

  Upload() {
    fs::create_directories(pkg.bidFolder());
    package.setBidFolder(pkg.bidFolder());
    package.setHostedStep(HostedStep::Upload);
    // One megabyte is 1048576 bytes: a PDF of exactly that size is taken, one of 1048577 bytes is
    // refused with "文件大小不得超过1兆！".
    pkg.policy.singleFileSizeMb = 1;
    // The organisation name and the watermark text become the two stamp texts, "水印 <19-character
    // date and time>" and "某某公司 <date…>".
    pkg.session.orgName = "某某公司";
    state.watermarking = "水印";
    state.gBidForId = "BF-77";
    state.tvsaas.Tag = 1;
    // Only the upload tree is used here; the review tree is built because buildResponseTrees fills
    // both.
    TreeModel reviewTree;
    EXPECT_TRUE(buildResponseTrees(common::Json::parse(kReply), state.tvsaas, reviewTree).ok);
    // The seal step's list of sealed files: "11" is the document's.
    testutil::writeFile(pkg.data(".gzinfo"), kSealed);
    ctl = std::make_unique<HostedUploadController>(view, state, pkg.session, pkg.policy, frames, hashes, &review,
                                                   nullptr);
  }
  // "11" is the document's id and "12" the attachment's; importing or deleting the document leaves
  // "12,\r\n", and every refusal leaves this text unchanged.
  static constexpr const char* kSealed = "11,12,\r\n";
  std::string sealed() const { return testutil::readFile(pkg.data(".gzinfo")); }
  TreeNode* document() { return state.tvsaas.top(0)->child(0); }
  TreeNode* attachment() { return state.tvsaas.top(0)->child(1); }
  // Sources are written under "src" beside the bid folder, so filesInBidFolder counts only the
  // copies the controller makes.
  fs::path source(const std::string& name, const std::string& bytes) {
    fs::create_directories(pkg.dir / "src");
    testutil::writeFile(pkg.dir / "src" / name, bytes);
    return pkg.dir / "src" / name;
  }
  // A sound PDF of that size (at least the smallest one); each name gives other contents.
  fs::path pdf(const std::string& name, size_t size = 0) {
    return source(name, size ? pdfkinds::soundPdf(1, size)
                             : pdfkinds::commentedPdf(1, std::to_string(std::hash<std::string>{}(name))));
  }
  // The upload tree as kept on disk, node by node.
  std::vector<std::pair<int, TRequest>> kept() {
    // Loading ".tree" into a fresh model and comparing it with inMemory shows that the change was
    // saved at once, node by node, state and request alike.
    TreeModel t;
    loadTreeFile(pkg.data(".tree"), TreeFileKind::Upload, t);
    std::vector<std::pair<int, TRequest>> out;
    t.forEach([&](TreeNode& n) { out.push_back({n.state(), *n.request()}); });
    return out;
  }
  std::vector<std::pair<int, TRequest>> inMemory() {
    std::vector<std::pair<int, TRequest>> out;
    state.tvsaas.forEach([&](TreeNode& n) {
      // The request is copied by value, so a snapshot taken before a click does not follow later
      // changes to the tree.
      TRequest r = *n.request();
      out.push_back({n.state(), r});
    });
    return out;
  }
  size_t filesInBidFolder() {
    size_t n = 0;
    // Only regular files count, so a staging folder left in the bid folder would not raise the
    // count.
    for (auto& e : fs::directory_iterator(pkg.bidFolder())) n += e.is_regular_file();
    return n;
  }
};

// A copy is named by 32 uppercase hex digits in 8-4-4-4-12 groups, 36 characters with the dashes,
// plus the source extension.
const std::regex kCopyName("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.pdf");

}  // namespace

TEST(HostedUpload, PdfImportCopiesStampsAndSavesAtOnce) {
  Upload u;
  u.state.tvsaas.select(u.document());
  // With singleFileSizeMb set to 1, this size sits on the limit and must be accepted.
  fs::path chosen = u.pdf("报价函.pdf", 1048576);  // exactly the limit
  u.view.choices = {chosen};
  u.ctl->saasinpdfClick();

  ASSERT_TRUE(u.view.messages.empty()) << u.view.messages[0];
  const TRequest& r = *u.document()->request();
  EXPECT_EQ(u.document()->state(), 10);
  EXPECT_TRUE(std::regex_match(r.importedFileName, kCopyName)) << r.importedFileName;
  EXPECT_EQ(r.bookMark, (u.pkg.bidFolder() / r.importedFileName).string());
  EXPECT_EQ(r.importedOriginalFileName, "报价函.pdf");
  EXPECT_EQ(testutil::readFile(r.bookMark), testutil::readFile(chosen));
  // Importing the document drops its id "11" from the sealed list and keeps "12".
  EXPECT_EQ(u.sealed(), "12,\r\n");
  // The review side is told to unmap the items that answered with "11".
  EXPECT_EQ(u.review.unmapped, std::vector<std::string>{"11"});
  ASSERT_EQ(u.frameObj.watermarks.size(), 1u);
  // Stamped under its own name in its staging folder, before the tree named it.
  const fs::path stamped = u.frameObj.watermarks[0][0];
  EXPECT_EQ(stamped.filename(), r.importedFileName);
  EXPECT_EQ(stamped.parent_path().parent_path(), u.pkg.bidFolder());
  EXPECT_EQ(leftoverKindIn(LeftoverFolder::Bid, stamped.parent_path().filename().string()), LeftoverKind::StagedFolder);
  EXPECT_FALSE(fs::exists(stamped.parent_path()));
  EXPECT_TRUE(u.frameObj.watermarks[0][1].starts_with("水印 2023-11-1"));
  EXPECT_EQ(u.frameObj.watermarks[0][1].size(), std::string("水印 ").size() + 19);
  EXPECT_TRUE(u.frameObj.watermarks[0][2].starts_with("某某公司 2023-11-1"));
  // Zero means the trees ended enabled again after the import.
  EXPECT_EQ(u.view.treesDisabled, 0);
  EXPECT_EQ(u.kept(), u.inMemory());

  // Importing again: a second copy, the item points to it, the first stays.
  u.view.choices = {u.pdf("第二版.pdf")};
  // The first copy's path is kept to show that a second import writes a new copy and leaves the
  // old one in place.
  std::string first = r.bookMark;
  u.ctl->saasinpdfClick();
  EXPECT_NE(r.bookMark, first);
  EXPECT_TRUE(fs::exists(first));
  EXPECT_EQ(u.filesInBidFolder(), 2u);
  EXPECT_EQ(u.document()->state(), 10);
  EXPECT_EQ(u.kept(), u.inMemory());
}

TEST(HostedUpload, PdfImportRefusalsLeaveItemFileAndFolderAsTheyWere) {
  struct Case {
    const char* name;
    std::function<fs::path(Upload&)> chosen;
    int watermark;
    // A null message means the expected text is importFailedMessage of the chosen path.
    const char* message;  // nullptr: the import failure message for the chosen path
  } cases[] = {
      {"not a PDF", [](Upload& u) { return u.source("a.pdf", "PK\3\4 not a pdf"); }, 1,
       "不是有效的PDF文件，无法导入！"},
      {"one byte over the limit", [](Upload& u) { return u.pdf("big.pdf", 1048577); }, 1, "文件大小不得超过1兆！"},
      {"missing file", [](Upload& u) { return u.pkg.dir / "gone.pdf"; }, 1, nullptr},
      {"extension that is no plain name", [](Upload& u) { return u.pdf("x.pd\nf"); }, 1, nullptr},
      {"no bid folder",
       [](Upload& u) {
         // Clearing the bid folder inside the lambda takes effect before the click.
         u.package.setBidFolder({});
         return u.pdf("ok.pdf");
       },
       1, nullptr},
      {"watermark refused", [](Upload& u) { return u.pdf("ok.pdf"); }, 0, "添加水印失败！导入文件失败"},
      {"locked by a password",
       [](Upload& u) {
         fs::create_directories(u.pkg.dir / "src");
         return pdfkinds::encryptedPdf(u.pkg.dir / "src" / "锁.pdf", "user", "owner");
       },
       1, "“锁.pdf”不是有效的PDF文件（需要密码才能打开），无法导入！"},
      {"cut short", [](Upload& u) { return u.source("半.pdf", pdfkinds::cutShortPdf()); }, 1,
       "“半.pdf”不是有效的PDF文件（文件已损坏），无法导入！"},
      {"no page", [](Upload& u) { return u.source("空.pdf", pdfkinds::soundPdf(0)); }, 1,
       "“空.pdf”不是有效的PDF文件（没有页面），无法导入！"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Upload u;
    u.state.tvsaas.select(u.document());
    fs::path chosen = c.chosen(u);
    u.view.choices = {chosen};
    // A watermark result of 0 is the frame refusing the stamp; 1 lets it through.
    u.frameObj.watermarkResult = c.watermark;
    auto before = u.inMemory();
    u.ctl->saasinpdfClick();
    ASSERT_EQ(u.view.messages.size(), 1u);
    EXPECT_EQ(u.view.messages[0], c.message ? std::string(c.message) : importFailedMessage(chosen.string()));
    EXPECT_EQ(u.inMemory(), before);
    // Whatever the refusal, no copy, no ".tree" file and no change to ".gzinfo" may remain.
    EXPECT_EQ(u.filesInBidFolder(), 0u);
    EXPECT_FALSE(fs::exists(u.pkg.data(".tree")));
    EXPECT_EQ(u.sealed(), Upload::kSealed);
    EXPECT_EQ(u.view.treesDisabled, 0);
  }
}

// A full disk is told as such, naming the copy that could not be written, for a response PDF,
// a deviation PDF and an attachment; the item, the folder and the tree's file stay as they were.
TEST(HostedUpload, ImportOnAFullDiskSaysSo) {
  // ENOSPC and EDQUOT are both told as a full disk; EACCES gets the general import failure message
  // for the response PDF and the full-disk text for none of the three imports.
  for (int err : {ENOSPC, EDQUOT, EACCES}) {
    SCOPED_TRACE(err);
    Upload u;
    testsupport::FailingCopier copier;
    copier.err = err;
    // The failing copier is passed as the last constructor argument, so every copy into the bid
    // folder fails with the chosen error.
    HostedUploadController ctl(u.view, u.state, u.pkg.session, u.pkg.policy, u.frames, u.hashes, &u.review, nullptr,
                               copier);
    // The deviation item lives in state.tv, not in the upload tree, and is selected there when the
    // mode is not uaSaas.
    TreeNode* part = u.state.tv.add(nullptr, "偏离表", std::make_unique<TRequest>());
    TreeNode* deviation = u.state.tv.add(part, "技术偏离表", std::make_unique<TRequest>());
    const fs::path response = u.pdf("报价函.pdf"), scan = u.source("scan.jpg", "jpeg");
    auto before = u.inMemory();
    // Each round sets the mode, selects the node in the tree that mode uses, clears earlier
    // messages and expects exactly one message from the click.
    auto once = [&](TUploadAttactment mode, TreeNode* node, const fs::path& chosen,
                    void (HostedUploadController::*click)()) {
      u.state.UploadAttactment = mode;
      if (mode == TUploadAttactment::uaSaas)
        u.state.tvsaas.select(node);
      else
        u.state.tv.select(node);
      u.view.messages.clear();
      u.view.choices = {chosen};
      (ctl.*click)();
      EXPECT_EQ(u.view.messages.size(), 1u);
      return u.view.messages.empty() ? std::string() : u.view.messages[0];
    };
    // The message names the copy's path in the bid folder, so only its start and its extension can
    // be checked for the generated names.
    const std::string full = "磁盘空间不足，无法写入文件：" + u.pkg.bidFolder().string() + "/";
    std::string shown = once(TUploadAttactment::uaSaas, u.document(), response,
                             &HostedUploadController::saasinpdfClick);
    EXPECT_EQ(shown.starts_with(full) && shown.ends_with(".pdf"), err != EACCES) << shown;
    if (err == EACCES) {
      EXPECT_EQ(shown, importFailedMessage(response.string()));
    }
    shown = once(TUploadAttactment::uaTechDeviation, deviation, response, &HostedUploadController::saasinpdfClick);
    // The deviation copy has the fixed name "techDeviation.pdf", so the whole message is known.
    EXPECT_EQ(shown == full + "techDeviation.pdf", err != EACCES) << shown;
    shown = once(TUploadAttactment::uaSaas, u.attachment(), scan, &HostedUploadController::affixupClick);
    EXPECT_EQ(shown.starts_with(full) && shown.ends_with(".jpg"), err != EACCES) << shown;
    // Three calls show that each import reached the copy step before failing.
    EXPECT_EQ(copier.calls, 3);
    EXPECT_EQ(u.inMemory(), before);
    EXPECT_EQ(deviation->state(), 0);
    EXPECT_EQ(u.filesInBidFolder(), 0u);
    EXPECT_FALSE(fs::exists(u.pkg.data(".tree")));
  }
}

TEST(HostedUpload, DeletionKeepsTheCopyAndSavesAtOnce) {
  Upload u;
  u.state.tvsaas.select(u.document());
  u.view.choices = {u.pdf("a.pdf")};
  u.ctl->saasinpdfClick();
  std::string copy = u.document()->request()->bookMark;

  // A cancelled confirmation leaves the item imported.
  u.view.answer = false;  // cancelled
  u.ctl->saasdelpdfClick();
  EXPECT_EQ(u.document()->state(), 10);

  u.view.answer = true;
  // The import already removed "11", so the list is written again to show that deletion removes it
  // as well.
  testutil::writeFile(u.pkg.data(".gzinfo"), Upload::kSealed);
  u.ctl->saasdelpdfClick();
  // State 9 is the state the item had before any import in this setup.
  EXPECT_EQ(u.document()->state(), 9);
  EXPECT_TRUE(u.document()->request()->bookMark.empty());
  EXPECT_TRUE(u.document()->request()->importedFileName.empty());
  EXPECT_TRUE(u.document()->request()->importedOriginalFileName.empty());
  // Deletion clears the item's fields but leaves the copied file in the bid folder.
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(u.sealed(), "12,\r\n");
  EXPECT_EQ(u.kept(), u.inMemory());
}

TEST(HostedUpload, AttachmentsByAcceptedExtension) {
  Upload u;
  // No frame is given: attachments are checked, copied and saved without one.
  u.frames.frame = nullptr;
  u.state.tvsaas.select(u.attachment());
  u.view.choices = {u.source("scan.png", "png")};
  u.ctl->affixupClick();
  // A name without extension is refused like ".png", since the item takes only jpg and pdf.
  u.view.choices = {u.source("noext", "x")};
  u.ctl->affixupClick();
  // A PDF the item takes is held to the rules of every PDF import.
  u.view.choices = {u.source("半.PDF", pdfkinds::cutShortPdf())};
  u.ctl->affixupClick();
  EXPECT_EQ(u.view.messages, (std::vector<std::string>{"该项不允许上传此后缀文件!", "该项不允许上传此后缀文件!",
                                                       "“半.PDF”不是有效的PDF文件（文件已损坏），无法导入！"}));
  EXPECT_EQ(u.attachment()->state(), 9);
  EXPECT_EQ(u.filesInBidFolder(), 0u);

  u.view.messages.clear();
  // The upper-case ".JPG" is accepted against "jpg", and the copy keeps the extension as written.
  u.view.choices = {u.source("scan.JPG", "jpeg bytes")};
  u.ctl->affixupClick();
  ASSERT_TRUE(u.view.messages.empty());
  const TRequest& r = *u.attachment()->request();
  EXPECT_EQ(u.attachment()->state(), 10);
  EXPECT_TRUE(r.importedFileName.ends_with(".JPG"));
  EXPECT_EQ(r.importedFileName.size(), 36u + 4u);
  EXPECT_EQ(r.importedOriginalFileName, "scan.JPG");
  EXPECT_EQ(testutil::readFile(r.bookMark), "jpeg bytes");
  EXPECT_EQ(u.view.affixName, "scan.JPG");
  EXPECT_EQ(u.kept(), u.inMemory());
  u.ctl->affixnameClick();
  EXPECT_EQ(u.view.openedWith, r.bookMark);
  // No program took it: the user is told where the file is.
  ASSERT_TRUE(u.view.notOpened);
  u.view.notOpened("xdg-open 退出码 3");
  EXPECT_EQ(u.view.messages, std::vector<std::string>{"没有找到可以打开该附件的程序。附件位于：\n" + r.bookMark});
  u.view.messages.clear();

  u.ctl->affixdelClick();
  EXPECT_EQ(u.attachment()->state(), 9);
  EXPECT_TRUE(u.view.affixName.empty());
  // Deletion keeps the copied attachment, so one file stays in the bid folder.
  EXPECT_EQ(u.filesInBidFolder(), 1u);
  EXPECT_EQ(u.kept(), u.inMemory());
}

TEST(HostedUpload, NamesAreCheckedBeforeTheyBecomePaths) {
  // bidFolderEntry returns nothing for empty or dot names, either slash, control characters, a NUL
  // byte, absolute paths and a 256-character name, and the joined path otherwise.
  fs::path bid = "/data/bids/项目(1)";
  for (const char* bad : {"", ".", "..", "../x.pdf", "a/b.pdf", "..\\x.pdf", "a\nb.pdf", "/etc/passwd"})
    EXPECT_FALSE(bidFolderEntry(bid, bad)) << bad;
  EXPECT_FALSE(bidFolderEntry(bid, std::string("a\0b", 3)));
  EXPECT_FALSE(bidFolderEntry(bid, std::string(256, 'a')));
  EXPECT_EQ(bidFolderEntry(bid, "0A1B.pdf"), bid / "0A1B.pdf");
  EXPECT_EQ(bidFolderEntry(bid, "techDeviation.pdf"), bid / "techDeviation.pdf");
}

TEST(HostedUpload, EncryptedBidRefusesChanges) {
  Upload u;
  // While the bid is shown as encrypted, import, deletion and attachment upload each give
  // kEncryptedChangeMessage and write nothing.
  u.view.encrypted = true;
  u.state.tvsaas.select(u.document());
  u.view.choices = {u.pdf("a.pdf")};
  u.ctl->saasinpdfClick();
  u.ctl->saasdelpdfClick();
  u.state.tvsaas.select(u.attachment());
  u.ctl->affixupClick();
  EXPECT_EQ(u.view.messages, std::vector<std::string>(3, std::string(kEncryptedChangeMessage)));
  EXPECT_EQ(u.filesInBidFolder(), 0u);
  EXPECT_EQ(u.document()->state(), 9);
  EXPECT_FALSE(fs::exists(u.pkg.data(".tree")));
}

TEST(HostedUpload, SelectingNodesShowsTheirPageAndButtons) {
  Upload u;
  u.ctl->tvsaasChange(u.document());
  EXPECT_EQ(u.view.page, UploadPage::doc);
  EXPECT_TRUE(u.view.buttons[UploadButton::saasinpdf]);
  EXPECT_FALSE(u.view.buttons[UploadButton::affixup]);
  EXPECT_EQ(u.view.nodeText, "报价函");

  u.ctl->tvsaasChange(u.attachment());
  EXPECT_EQ(u.view.page, UploadPage::affix);
  EXPECT_TRUE(u.view.buttons[UploadButton::affixup]);
  EXPECT_FALSE(u.view.buttons[UploadButton::saasinpdf]);

  // In the seal step a node needing a seal gets ":此项需要盖章" added to its caption, and the PDF import
  // button stays off.
  u.package.setHostedStep(HostedStep::Seal);
  u.ctl->tvsaasChange(u.document());
  EXPECT_EQ(u.view.nodeText, "报价函:此项需要盖章");
  EXPECT_FALSE(u.view.buttons[UploadButton::saasinpdf]);

  // The quotation item below "电子报价": the quotation page, its bookMark the ".price" file,
  // kept at once.
  TreeNode* quote = u.state.tvsaas.top(1)->child(0);
  // Selecting the quotation item points its bookMark at the ".price" data file and saves the tree
  // at once.
  u.ctl->tvsaasChange(quote);
  EXPECT_EQ(u.view.page, UploadPage::price);
  EXPECT_EQ(u.view.docCaption, "分项报价表");
  EXPECT_EQ(quote->request()->bookMark, u.pkg.data(".price").string());
  EXPECT_EQ(u.kept(), u.inMemory());
}

TEST(HostedUpload, DeviationPdfReplacedOnlyWhenTheNewOneIsStamped) {
  Upload u;
  u.state.UploadAttactment = TUploadAttactment::uaTechDeviation;
  TreeNode* part = u.state.tv.add(nullptr, "偏离表", std::make_unique<TRequest>());
  TreeNode* item = u.state.tv.add(part, "技术偏离表", std::make_unique<TRequest>());
  u.state.tv.select(item);
  fs::path target = u.pkg.bidFolder() / "techDeviation.pdf";
  // The old deviation file must come back unchanged both when replacement is declined and when the
  // stamp is refused.
  testutil::writeFile(target, "%PDF-1.4 old");

  u.view.answer = false;  // not replaced
  u.view.choices = {u.pdf("new.pdf")};
  u.ctl->saasinpdfClick();
  EXPECT_EQ(testutil::readFile(target), "%PDF-1.4 old");

  u.view.answer = true;
  u.frameObj.watermarkResult = 0;  // stamp refused: the old one comes back
  u.view.choices = {u.pdf("new.pdf")};
  u.ctl->saasinpdfClick();
  EXPECT_EQ(testutil::readFile(target), "%PDF-1.4 old");
  EXPECT_EQ(u.filesInBidFolder(), 1u);
  // After the refused stamp the item keeps state 0 and only the old file remains.
  EXPECT_EQ(item->state(), 0);

  u.frameObj.watermarkResult = 1;
  u.view.choices = {u.pdf("new.pdf")};
  u.ctl->saasinpdfClick();
  EXPECT_EQ(testutil::readFile(target), testutil::readFile(u.pkg.dir / "src" / "new.pdf"));
  EXPECT_EQ(u.filesInBidFolder(), 1u);
  // Once stamped, the new file takes the fixed name and the item and its parent move to 17 and 15;
  // deletion then removes the file and sets 16 and 14.
  EXPECT_EQ(item->state(), 17);
  EXPECT_EQ(part->state(), 15);
  EXPECT_EQ(item->request()->bookMark, target.string());

  u.ctl->saasdelpdfClick();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(item->state(), 16);
  EXPECT_EQ(part->state(), 14);
}

TEST(HostedUpload, BidOpeningSummaryIsStampedOnceItsHashMatches) {
  struct Case {
    const char* name;
    bool hashOk;
    int watermark;
    bool built;
    std::vector<std::string> messages;
    bool imported;
  } cases[] = {
      {"stored hash does not match: silent stop", false, 1, true, {}, false},
      {"watermark refused", true, 0, true, {"添加水印失败！导入文件失败"}, false},
      {"hash not rebuilt", true, 1, false, {}, false},
      {"stamped", true, 1, true, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Upload u;
    // The summary "14" is added under the first top node; selecting it with TBYL_Need_Water set
    // runs the hash check, the stamp and the hash rebuild.
    TreeNode* summary = AddUploadTreeNode(u.state.tvsaas, "14", "开标一览表", "0", {"1", "1", "", "", ""}, "",
                                          u.state.tvsaas.top(0));
    u.frameObj.watermarkResult = c.watermark;
    u.state.TBYL_Need_Water = 1;
    u.hashes.checkResult = c.hashOk;
    u.hashes.buildResult = c.built;
    u.ctl->tvsaasChange(summary);
    // Every hash check asked for must name the ".price" file.
    for (const auto& asked : u.hashes.checked) EXPECT_EQ(asked[1], u.pkg.data(".price").string());
    EXPECT_EQ(u.view.messages, c.messages);
    std::string pdf = (u.pkg.bidFolder() / "price_tbylb.pdf").string();
    // In each case the frame opens "price_tbylb.pdf" in the bid folder first.
    EXPECT_EQ(u.frameObj.opened.front(), pdf);
    if (c.imported) {
      EXPECT_EQ(summary->request()->bookMark, pdf);
      // The flag is cleared only when the summary was stamped and its hash rebuilt.
      EXPECT_EQ(u.state.TBYL_Need_Water, 0);
      EXPECT_EQ(u.frameObj.priceFile, u.pkg.data(".price").string());
      EXPECT_EQ(u.kept(), u.inMemory());
    } else {
      EXPECT_TRUE(summary->request()->bookMark.empty());
      EXPECT_EQ(u.state.TBYL_Need_Water, 1);
      // In every other case neither the bookMark nor the tree file is written.
      EXPECT_FALSE(fs::exists(u.pkg.data(".tree")));
    }
  }
}
