// Packages with long project names in the program as main() builds it, driven through its
// windows against the simulator's long-named packages: two packages whose names share the
// head that a folder entry's 255 bytes leave get a bid folder each, and what one of them made
// stays as it was when the other one works; a name that fits keeps its folder name exactly;
// a folder that an earlier build made under the cut name stays with the package whose
// working files name it, and only with that one.
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <map>

#include "common/text.h"
#include "support/classic_steps.h"
#include "support/program_fixture.h"
#include "workspace/package/package_identity.h"

using namespace quenby;
namespace fs = std::filesystem;
using programtest::str;

namespace {

constexpr const char* kEndOfA = "第一标段项";
constexpr const char* kEndOfB = "第二标段项";
constexpr const char* kFits = "漳州市";  // PKG-LONG-84: its folder name is 255 bytes exactly

// Every file below the folder with its bytes, by its path relative to the folder.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[e.path().lexically_relative(folder).string()] = testutil::readFile(e.path());
  return out;
}

class LongNames : public ::testing::Test {
 protected:
  testsim::SimProcess sim{{"--long-names"}};
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};
  programtest::ClassicSteps steps{run, "HRPT", "介质盖章"};

  void SetUp() override { run.login = programtest::Login::AsTheLoginLeft; }

  // The project list's caption that starts or ends so.
  std::string project(const std::string& start, const std::string& end) {
    QTreeWidget* lv = run.window().projectList();
    for (int i = 0; i < lv->topLevelItemCount(); ++i) {
      const std::string caption = str(lv->topLevelItem(i)->text(0));
      if (caption.starts_with(start) && caption.ends_with(end)) return caption;
    }
    ADD_FAILURE() << "no project " << start << "…" << end;
    return {};
  }
  // Opened by a double click: its guide is the only message.
  void open(const std::string& caption) {
    ASSERT_NO_FATAL_FAILURE(run.openPackage(caption));
    const std::vector<std::string> said = run.messages();
    ASSERT_EQ(said.size(), 1u) << (said.empty() ? "" : said.back());
    EXPECT_TRUE(said[0].starts_with(caption + "（第6包）")) << said[0];
  }
  QListWidget* documentList() { return run.child<QListWidget>("ListView1"); }
  // A PDF of the user's imported into the first review part and assigned to it; the copy in
  // the bid folder.
  fs::path importAndAssign(const std::string& name, int pages) {
    programtest::clickNode(run.window(), {0});
    run.ui.files.push_back(folder.userPdf(name, pages));
    const int before = documentList()->count();
    steps.clickDocumentRow(0);
    EXPECT_EQ(documentList()->count(), before + 1) << run.lastMessage();
    steps.clickDocumentRow(before);
    EXPECT_EQ(run.messages(), std::vector<std::string>{});
    const TreeNode* part = run.state().tv.top(0);
    EXPECT_EQ(part->state(), 3);
    return part->request()->bookMark;
  }
};

TEST_F(LongNames, PackagesWhoseCutNamesWouldMeetKeepTheirOwnBidFolders) {
  run.run([&](programtest::ProgramRun& r) {
    const std::string fits = project(kFits, ""), a = project("厦门市", kEndOfA), b = project("厦门市", kEndOfB);
    ASSERT_FALSE(fits.empty() || a.empty() || b.empty());

    // A name that fits a folder entry exactly is the folder's name, as it always was.
    ASSERT_NO_FATAL_FAILURE(open(fits));
    EXPECT_EQ(r.package().bidFolder(), folder.bids / (fits + "(6)"));
    EXPECT_EQ((fits + "(6)").size(), 255u);
    EXPECT_TRUE(fs::is_directory(r.package().bidFolder()));
    ASSERT_NO_FATAL_FAILURE(r.backToList());

    ASSERT_NO_FATAL_FAILURE(open(a));
    const fs::path folderA = r.package().bidFolder();
    const fs::path copyA = importAndAssign("资格证明A.pdf", 2);
    ASSERT_EQ(copyA.parent_path(), folderA);
    const std::map<std::string, std::string> madeByA = filesIn(folderA);
    ASSERT_EQ(madeByA.count(copyA.filename().string()), 1u);
    ASSERT_NO_FATAL_FAILURE(r.backToList());

    ASSERT_NO_FATAL_FAILURE(open(b));
    const fs::path folderB = r.package().bidFolder();
    EXPECT_NE(folderB, folderA);
    EXPECT_EQ(documentList()->count(), 1);  // the import entry alone: nothing of A's
    const fs::path copyB = importAndAssign("资格证明B.pdf", 3);
    EXPECT_EQ(copyB.parent_path(), folderB);
    ASSERT_NO_FATAL_FAILURE(r.backToList());

    // Both are folder entries of the bid-document folder, cut between characters, and A's
    // files are as A left them.
    for (const fs::path& f : {folderA, folderB}) {
      EXPECT_EQ(f.parent_path(), folder.bids);
      EXPECT_LE(f.filename().string().size(), 255u);
      EXPECT_TRUE(f.filename().string().ends_with("(6)")) << f;
      EXPECT_EQ(common::ansiToUtf8(common::utf8ToAnsi(f.filename().string())), f.filename().string());
    }
    EXPECT_EQ(filesIn(folderA), madeByA);
    EXPECT_EQ(filesIn(folderB).size(), 1u);

    // A again: its own document, in its own folder.
    ASSERT_NO_FATAL_FAILURE(open(a));
    EXPECT_EQ(r.package().bidFolder(), folderA);
    ASSERT_EQ(documentList()->count(), 2);
    EXPECT_EQ(run.state().tv.top(0)->request()->bookMark, copyA.string());
  });
}

// An earlier build cut both names to the same folder name; the folder it made for A, with A's
// document list naming the import in it, is the outside world here.
TEST_F(LongNames, AFolderMadeUnderTheEarlierCutNameIsOpenedByItsOwnPackageOnly) {
  run.run([&](programtest::ProgramRun& r) {
    const std::string a = project("厦门市", kEndOfA), b = project("厦门市", kEndOfB);
    ASSERT_FALSE(a.empty() || b.empty());
    const std::string earlierName = earlierPackageFolderName(a, "6");
    ASSERT_EQ(earlierName, earlierPackageFolderName(b, "6"));
    const fs::path earlier = folder.bids / earlierName;
    const std::string stored = "3F2504E0-4F89-41D3-9A0C-0305E82C3301.pdf";
    programtest::pdf(earlier, stored, 2);
    testutil::writeFile(earlier / "报价说明.txt", "供应商自己的文件");
    // The list keeps the MD5 of the file the supplier chose; the copy carries the watermark since.
    const fs::path chosen = folder.userPdf("资格证明.pdf", 3);
    ASSERT_NE(testutil::readFile(chosen), testutil::readFile(earlier / stored));
    const auto md5 = testutil::run("md5sum " + testutil::shellQuote(chosen.string()));
    ASSERT_EQ(md5.exitCode, 0);
    testutil::writeFile(folder.program / "data" / "SUP0001-PKG-LONG-A.filelist",
                        common::utf8ToAnsi(R"({"data":[{"caption":"导入标书文件...","subitems":"导入标书文件...",)"
                                           R"("uptime":"","filemd5":""},{"caption":"资格证明.pdf","subitems":")" +
                                           stored + R"(","uptime":"2024-05-20 09:30:00","filemd5":")" +
                                           md5.output.substr(0, 32) + R"("}]})"));
    const std::map<std::string, std::string> left = filesIn(earlier);

    // B first: a folder of its own, nothing of A's listed.
    ASSERT_NO_FATAL_FAILURE(open(b));
    const fs::path folderB = r.package().bidFolder();
    EXPECT_NE(folderB, earlier);
    EXPECT_EQ(folderB.parent_path(), folder.bids);
    EXPECT_EQ(documentList()->count(), 1);
    ASSERT_NO_FATAL_FAILURE(r.backToList());

    // A opens the folder its list names, and works in it.
    ASSERT_NO_FATAL_FAILURE(open(a));
    EXPECT_EQ(r.package().bidFolder(), earlier);
    ASSERT_EQ(documentList()->count(), 2);
    EXPECT_EQ(str(documentList()->item(1)->text()), "资格证明.pdf");
    programtest::clickNode(r.window(), {0});
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(1));
    EXPECT_EQ(r.messages(), std::vector<std::string>{});
    EXPECT_EQ(r.state().tv.top(0)->request()->bookMark, (earlier / stored).string());
    ASSERT_NO_FATAL_FAILURE(r.backToList());

    // B again: still its own folder. Nothing of the earlier folder moved or changed.
    ASSERT_NO_FATAL_FAILURE(open(b));
    EXPECT_EQ(r.package().bidFolder(), folderB);
    EXPECT_EQ(documentList()->count(), 1);
    EXPECT_EQ(filesIn(earlier), left);
    EXPECT_TRUE(fs::is_directory(folderB));
  });
}

}  // namespace
