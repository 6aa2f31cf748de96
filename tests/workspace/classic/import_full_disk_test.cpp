// Importing onto a disk that is really full (a 64 KiB tmpfs of the test's own): the copy
// routine reports ENOSPC with nothing left behind, and the classic import says the disk is
// full, naming the file, instead of asking to check the bid folder's path. A hosted import
// whose tree file finds no room is undone: item, copy and frame as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/disk_full.h"
#include "support/classic_fakes.h"
#include "support/hosted_fakes.h"
#include "support/pdf_kinds.h"
#include "support/testutil.h"
#include "support/tiny_disk.h"
#include "workspace/classic/document_import.h"
#include "workspace/hosted/hosted_response_tree.h"
#include "workspace/hosted/hosted_upload_controller.h"
#include "workspace/package/file_copy.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(ImportFullDisk, TheCopyAndTheImportSayTheDiskIsFull) {
  testutil::TempDir dir;
  testsupport::TinyDisk disk;
  if (!disk.ready()) GTEST_SKIP() << disk.why();
  const fs::path bids = disk.path() / "项目";
  fs::create_directories(bids);
  const fs::path chosen = dir / "技术方案.pdf";
  testutil::writeFile(chosen, pdfkinds::soundPdf(1, 200 * 1024));

  // The copy routine: the system's reason, the old file kept, no temporary file left.
  testutil::writeFile(bids / "old.pdf", "old");
  try {
    copyFileReplacing(chosen, bids / "old.pdf");
    FAIL() << "200 KiB fit on a 64 KiB disk";
  } catch (const std::system_error& e) {
    EXPECT_TRUE(isDiskFull(e)) << e.what();
  }
  EXPECT_EQ(testutil::readFile(bids / "old.pdf"), "old");
  EXPECT_EQ(entries(bids), 1u);
  fs::remove(bids / "old.pdf");

  // The classic import through the real copy.
  classictest::FakePage page;
  OpenPackage package;
  MainWindowState w{package};
  Session session;
  ServerPolicy policy;
  policy.singleFileSizeMb = 1;
  ClassicContext ctx{page, w, session, policy, {}, page};
  PageMarks marks{ctx};
  ClassicNavigation nav{ctx, marks};
  DocumentImport docs{ctx, nav, [] { return std::string("DOC1"); }};
  fs::create_directories(dir / "data");
  package.setIdentity("", "SUP1-PKG1", dir / "data");
  package.setBidFolder(bids);
  w.gCA = "BJCA";
  w.pdfCountLimit = "-1";
  docs.setRows({FileListRow{std::string(kImportEntryCaption), {std::string(kImportEntryCaption)}}});
  page.files = {chosen.string()};
  page.fileRow = 0;
  docs.ListView1Click();
  EXPECT_EQ(page.messages, std::vector<std::string>{"磁盘空间不足，无法写入文件：" + (bids / "DOC1.pdf").string()});
  EXPECT_EQ(docs.rows().size(), 1u);
  EXPECT_EQ(entries(bids), 0u);
  EXPECT_FALSE(fs::exists(package.workingFile(WorkingFile::FileList)));
}

TEST(ImportFullDisk, AHostedImportWhoseTreeFileFindsNoRoomIsUndone) {
  hostedtest::HostedPackage pkg;
  testsupport::TinyDisk disk;
  if (!disk.ready()) GTEST_SKIP() << disk.why();
  // The data folder on the full disk; the bid folder has room.
  const fs::path data = disk.path() / "data";
  fs::create_directories(data);
  OpenPackage package = pkg.opened();
  package.setIdentity(hostedtest::HostedPackage::kPackageId, hostedtest::HostedPackage::kPackageKey, data);
  fs::create_directories(pkg.bidFolder());
  package.setBidFolder(pkg.bidFolder());
  package.setHostedStep(HostedStep::Upload);
  MainWindowState state{package};
  TreeModel reviewTree;
  ASSERT_TRUE(buildResponseTrees(common::Json::parse(R"({"code":"200","data":{"tree":[{"title":"投标文件","children":[
      {"requestId":"11","title":"报价函","actionType":"0","sealNeed":"1"}]}]}})"),
                                 state.tvsaas, reviewTree)
                  .ok);
  const fs::path tree = data / (std::string(hostedtest::HostedPackage::kPackageKey) + ".tree");
  testutil::writeFile(tree, "the tree as it was");
  // What is left of the disk taken by a filler file.
  {
    std::ofstream filler(data / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  pkg.policy.singleFileSizeMb = 1;
  hostedtest::FakeUploadView view;
  hostedtest::FakeFrame frame;
  hostedtest::FakeStepFrames frames{&frame};
  hostedtest::FakePriceHashes hashes;
  hostedtest::FakeReviewVolumes review;
  HostedUploadController ctl(view, state, pkg.session, pkg.policy, frames, hashes, &review, nullptr);
  TreeNode* item = state.tvsaas.top(0)->child(0);
  state.tvsaas.select(item);
  const TRequest before = *item->request();
  const int stateBefore = item->state();
  view.choices = {pdfkinds::write(pkg.dir / "报价函.pdf", pdfkinds::soundPdf(2))};
  ctl.saasinpdfClick();

  EXPECT_EQ(view.messages, std::vector<std::string>{"磁盘空间不足，无法写入文件：" + tree.string()});
  EXPECT_EQ(*item->request(), before);
  EXPECT_EQ(item->state(), stateBefore);
  EXPECT_EQ(entries(pkg.bidFolder()), 0u);
  EXPECT_EQ(testutil::readFile(tree), "the tree as it was");
  EXPECT_TRUE(review.unmapped.empty());
  EXPECT_TRUE(frame.hint_.empty());  // the stamped copy is no longer shown
  EXPECT_GE(frame.closes, 1);
}

}  // namespace
