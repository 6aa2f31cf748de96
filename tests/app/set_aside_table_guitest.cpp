// A sealed deviation table whose replacement was killed after the table was set aside, on a
// bid-document folder that has neither hard links nor the rename without replace: a USB stick
// through exfat-fuse, and, where no stick can be mounted, the platform seam that refuses both as
// such a stick does. The program as main() builds it, driven through its windows: the next
// opening puts the sealed table back and shows it, without a word. (The frame keeps the table
// open while the program runs, so the stick is not taken out here; the tests over real folders
// remount it, and make it refuse the put-back.)
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "common/text.h"
#include "platform/file_system.h"
#include "platform/softca/pdf_sealer.h"
#include "platform/temporary_names.h"
#include "support/classic_steps.h"
#include "support/fuse_stick.h"
#include "support/program_fixture.h"
#include "support/sim_guides.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProject = "北京市档案数字化服务项目";  // classic, "BJCA"

enum class Disk { WithoutLinks, Stick };

class SetAsideTable : public ::testing::TestWithParam<Disk> {
 protected:
  void SetUp() override {
    if (GetParam() == Disk::WithoutLinks) {
      seam_.emplace();
      return;
    }
    stick = std::make_unique<testsupport::FuseStick>();
    if (!stick->mounted()) GTEST_SKIP() << "no exFAT stick: " << stick->whyNot();
  }

  // Made before the program's folders and gone after them: the stick outlives the run.
  std::unique_ptr<testsupport::FuseStick> stick;

 private:
  std::optional<FileSystemWithoutLinks> seam_;
};

INSTANTIATE_TEST_SUITE_P(Disks, SetAsideTable, ::testing::Values(Disk::WithoutLinks, Disk::Stick),
                         [](const auto& info) { return info.param == Disk::Stick ? "Stick" : "WithoutLinks"; });

TEST_P(SetAsideTable, KilledReplacementPutsTheSealedTableBackAtTheNextOpening) {
  testsim::SimProcess sim;
  programtest::ProgramFolder folders{sim};
  if (stick) {
    // The bid-document folder on the stick.
    const fs::path bids = stick->path() / "标书";
    fs::create_directories(bids);
    testutil::writeFile(folders.program / "PathConfig.cfg",
                        common::utf8ToAnsi(bids.string() + "\r\nfalse\r\nfalse\r\n"));
  }
  programtest::ProgramRun j{folders};
  programtest::ClassicSteps steps{j, "BJCA", "电子签章"};

  j.run([&](programtest::ProgramRun& r) {
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kProject));
    const fs::path bid = r.package().bidFolderText();
    if (stick) {
      ASSERT_EQ(bid.parent_path(), stick->path() / "标书");
    }
    ASSERT_NO_FATAL_FAILURE(steps.clickNode("技术偏离表"));
    r.ui.files.push_back(folders.userPdf("技术偏离表.pdf", 1));
    ASSERT_NO_FATAL_FAILURE(steps.clickButton("saasinpdf"));
    const fs::path table = bid / "techDeviation.pdf";
    ASSERT_TRUE(fs::exists(table)) << r.lastMessage();
    ASSERT_NO_FATAL_FAILURE(steps.sealShown(table));
    const std::string sealed = testutil::readFile(table);
    ASSERT_NO_FATAL_FAILURE(r.backToList());
    r.messages();

    // "导入PDF", "是", and killed once the table had taken its aside name: the state such a
    // run leaves.
    const fs::path aside = asideWhileReplaced(table);
    fs::rename(table, aside);

    ASSERT_NO_FATAL_FAILURE(r.openPackage(kProject));
    EXPECT_EQ(r.messages(), std::vector<std::string>{simguide::shownFor(kProject)});
    EXPECT_EQ(testutil::readFile(table), sealed);
    EXPECT_FALSE(fs::exists(aside));
    ASSERT_NO_FATAL_FAILURE(steps.clickNode("技术偏离表"));
    ASSERT_NE(steps.view(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return steps.view()->pageCount() == 1; }, 5000));
    EXPECT_EQ(softca::countSeals(table.string()), 1);
  });
}

}  // namespace
