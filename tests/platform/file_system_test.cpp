// Renames that never replace and deletes that never follow a link, on every file system a
// supplier's folder may lie on: a local disk, a USB stick through exfat-fuse (no hard links, no
// RENAME_NOREPLACE, new inode numbers at each mount) where one can be mounted, and the seam that
// stands for such a stick everywhere.
#include "platform/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/temporary_names.h"
#include "support/fuse_stick.h"
#include "support/testutil.h"

using namespace quenby;
namespace fs = std::filesystem;
using testutil::folderSnapshot;
using testutil::readFile;
using testutil::writeFile;

namespace {

enum class Disk { Local, WithoutLinks, Stick };

std::string diskName(const ::testing::TestParamInfo<Disk>& info) {
  switch (info.param) {
    case Disk::Local: return "Local";
    case Disk::WithoutLinks: return "WithoutLinks";
    case Disk::Stick: return "Stick";
  }
  return "";
}

// A folder on the disk the case names; the stick's cases skip where none can be mounted.
class OnEveryDisk : public ::testing::TestWithParam<Disk> {
 protected:
  void SetUp() override {
    if (GetParam() == Disk::WithoutLinks) seam_.emplace();
    if (GetParam() == Disk::Stick) {
      stick_ = std::make_unique<testsupport::FuseStick>();
      if (!stick_->mounted()) GTEST_SKIP() << "no exFAT stick: " << stick_->whyNot();
      dir_ = stick_->path() / "work";
    } else {
      dir_ = local_.path() / "work";
    }
    fs::create_directories(dir_);
  }
  // New inode numbers, as a supplier's next session with the stick has.
  void remount() {
    if (stick_) {
      ASSERT_TRUE(stick_->remount());
    }
  }

  const fs::path& dir() const { return dir_; }

 private:
  testutil::TempDir local_;
  std::unique_ptr<testsupport::FuseStick> stick_;
  std::optional<FileSystemWithoutLinks> seam_;
  fs::path dir_;
};

INSTANTIATE_TEST_SUITE_P(Disks, OnEveryDisk, ::testing::Values(Disk::Local, Disk::WithoutLinks, Disk::Stick), diskName);

TEST_P(OnEveryDisk, RenameNoReplaceMovesOnlyToAFreeName) {
  struct Case {
    const char* what;
    bool folder;                // what moves
    const char* standingThere;  // nullptr: nothing; "file" or "folder" (with a file in it)
    bool moves;
  };
  // clang-format off
  const Case cases[] = {
      {"a file to a free name",              false, nullptr,  true},
      {"a folder to a free name",            true,  nullptr,  true},
      {"a file over a file",                 false, "file",   false},
      {"a file over a folder",               false, "folder", false},
      {"a folder over a folder with a file", true,  "folder", false},
      {"a folder over a file",               true,  "file",   false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path from = dir() / "from", to = dir() / "to";
    if (c.folder)
      writeFile(from / "inner.pdf", "moved");
    else
      writeFile(from, "moved");
    if (c.standingThere && std::string(c.standingThere) == "file") writeFile(to, "there");
    if (c.standingThere && std::string(c.standingThere) == "folder") writeFile(to / "inner.pdf", "there");
    const auto before = folderSnapshot(dir());

    const int err = renameNoReplace(from, to);

    if (c.moves) {
      EXPECT_EQ(err, 0) << std::strerror(err);
      EXPECT_FALSE(fs::exists(fs::symlink_status(from)));
      EXPECT_EQ(readFile(c.folder ? to / "inner.pdf" : to), "moved");
    } else {
      EXPECT_NE(err, 0);
      EXPECT_EQ(folderSnapshot(dir()), before);  // neither side touched
    }
    fs::remove_all(from);
    fs::remove_all(to);
  }
}

// A deviation table set aside by a run killed before its replacement came: the next opening,
// after the stick was taken out and put back, gives the supplier the sealed table again.
TEST_P(OnEveryDisk, ASetAsideTableGoesBackAfterARemount) {
  const fs::path table = dir() / "techDeviation.pdf";
  const fs::path aside = asideWhileReplaced(table);
  writeFile(aside, "%PDF-1.4 sealed");
  testutil::setTimesBack(aside, std::chrono::hours(1));
  remount();

  const LeftoverCleanup done = removeLeftovers(dir(), LeftoverFolder::Bid);

  EXPECT_THAT(done.failures, ::testing::IsEmpty());
  EXPECT_THAT(done.putBack, ::testing::ElementsAre(table));
  EXPECT_EQ(readFile(table), "%PDF-1.4 sealed");
  EXPECT_FALSE(fs::exists(aside));
}

// A table that appears under the name at the moment of the put-back is never replaced: both stay.
TEST_P(OnEveryDisk, APutBackNeverReplacesWhatAppeared) {
  const fs::path table = dir() / "techDeviation.pdf";
  const fs::path aside = asideWhileReplaced(table);
  writeFile(aside, "%PDF-1.4 sealed");
  testutil::setTimesBack(aside, std::chrono::hours(1));
  LeftoverHooks race;
  race.beforePutBack = [&](const fs::path& original) { writeFile(original, "%PDF-1.4 new"); };

  const LeftoverCleanup done = removeLeftovers(dir(), LeftoverFolder::Bid, race);

  EXPECT_TRUE(done.putBack.empty());
  EXPECT_THAT(done.failures, ::testing::ElementsAre(::testing::HasSubstr("kept, its name was taken meanwhile")));
  ASSERT_EQ(done.notPutBack.size(), 1u);
  EXPECT_EQ(done.notPutBack[0].aside, aside);
  EXPECT_EQ(done.notPutBack[0].original, table);
  EXPECT_TRUE(done.notPutBack[0].nameTaken);
  EXPECT_EQ(readFile(table), "%PDF-1.4 new");
  EXPECT_EQ(readFile(aside), "%PDF-1.4 sealed");
}

// Before a table is imported anew: an aside a killed run left goes back where the name is free;
// one whose table is there, or that a live writer holds, is left as it is (nothing removed).
TEST_P(OnEveryDisk, PutBackSetAsideBeforeAnImport) {
  const fs::path table = dir() / "techDeviation.pdf";
  const fs::path aside = asideWhileReplaced(table);
  writeFile(aside, "%PDF-1.4 sealed");
  {
    const WriterLock held = lockWhileSetAside(aside);  // the run that set it aside still lives
    EXPECT_EQ(putBackSetAside(table), std::nullopt);
    EXPECT_FALSE(fs::exists(table));
  }
  writeFile(table, "%PDF-1.4 there");
  EXPECT_EQ(putBackSetAside(table), std::nullopt);
  EXPECT_EQ(readFile(table), "%PDF-1.4 there");
  EXPECT_EQ(readFile(aside), "%PDF-1.4 sealed");
  fs::remove(table);
  remount();

  EXPECT_EQ(putBackSetAside(table), std::nullopt);

  EXPECT_EQ(readFile(table), "%PDF-1.4 sealed");
  EXPECT_FALSE(fs::exists(aside));
}

TEST_P(OnEveryDisk, RemoveTreeTakesAWholeFolder) {
  writeFile(dir() / "gone" / "a.pdf", "a");
  writeFile(dir() / "gone" / "deep" / "deeper" / "b.zip", "b");
  writeFile(dir() / "kept.pdf", "k");

  EXPECT_EQ(removeTree(dir() / "gone"), 0);
  EXPECT_EQ(removeTree(dir() / "missing"), 0);

  EXPECT_FALSE(fs::exists(dir() / "gone"));
  EXPECT_EQ(readFile(dir() / "kept.pdf"), "k");
}

TEST(FileSystemWithoutLinks, RefusesLinksAsAStickDoes) {
  testutil::TempDir t;
  writeFile(t / "a", "a");
  {
    FileSystemWithoutLinks stick;
    EXPECT_EQ(linkEntry(t / "a", t / "b"), EPERM);
    EXPECT_FALSE(fs::exists(t / "b"));
  }
  EXPECT_EQ(linkEntry(t / "a", t / "b"), 0);
}

// Links inside the tree, and the tree's own name a link, are removed as links: what they
// lead to stays whole.
TEST(RemoveTree, NeverFollowsALink) {
  testutil::TempDir t;
  const fs::path victim = t / "victim";
  writeFile(victim / "bid.pdf", "mine");
  writeFile(victim / "sub" / "price.pdf", "mine");
  writeFile(t / "tree" / "a.pdf", "a");
  fs::create_directory_symlink(victim, t / "tree" / "to-folder");
  fs::create_symlink(victim / "bid.pdf", t / "tree" / "to-file");
  fs::create_directory_symlink(victim, t / "link-as-tree");
  const auto before = folderSnapshot(victim);

  EXPECT_EQ(removeTree(t / "tree"), 0);
  EXPECT_EQ(removeTree(t / "link-as-tree"), 0);

  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "tree")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "link-as-tree")));
  EXPECT_EQ(folderSnapshot(victim), before);
}

// What the caller looked at is all that goes: another entry in its place by now stays.
TEST(RemoveTree, LeavesWhatTookThePlaceOfTheEntryLookedAt) {
  testutil::TempDir t;
  writeFile(t / "tree" / "a.pdf", "a");
  struct stat looked;
  ASSERT_EQ(::lstat((t / "tree").c_str(), &looked), 0);
  fs::rename(t / "tree", t / "moved");
  writeFile(t / "tree" / "b.pdf", "other");

  EXPECT_EQ(removeTree(t / "tree", &looked), ESTALE);

  EXPECT_EQ(readFile(t / "tree" / "b.pdf"), "other");
  EXPECT_EQ(readFile(t / "moved" / "a.pdf"), "a");
}

}  // namespace
