// Keeping a damaged working file aside: beside itself, so that a kill between keeping it and
// writing the new file never leaves the package without one, and the entry a stopped recovery
// left found again by its exact name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "core/damaged_file.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using namespace quenby;

const common::LocalTime kAt{2024, 5, 20, 9, 0, 0};

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Kept beside, killed before the new file came, kept again, then replaced: the damaged bytes
// stay under one aside name throughout and the working file is never missing.
TEST(DamagedFile, KeptBesideUntilTheNewFileIsWrittenOverIt) {
  testutil::TempDir dir;
  const fs::path file = dir / "K.tree";
  testutil::writeFile(file, "<tree2xml state=");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The recovery, killed between keeping the file and writing the new one.
    keepDamagedFileBeside(file, kAt);
    ::raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::vector<std::string> kept = {"K.tree", "K.tree.damaged-20240520090000", "K.tree.recovering"};
  EXPECT_EQ(entries(dir.path()), kept);
  EXPECT_EQ(unfinishedRecoveryAside(file), std::nullopt);  // the file is still there

  // The next opening finds it damaged again: the same aside, no second one.
  std::string error;
  auto aside = keepDamagedFileBeside(file, common::LocalTime{2024, 5, 21, 8, 0, 0}, &error);
  ASSERT_TRUE(aside) << error;
  EXPECT_EQ(aside->filename(), "K.tree.damaged-20240520090000");
  EXPECT_EQ(entries(dir.path()), kept);
  writeFileAtomically(file, "<tree2xml state=\"1\"/>");
  EXPECT_TRUE(endRecovery(file));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"K.tree", "K.tree.damaged-20240520090000"}));
  EXPECT_EQ(testutil::readFile(*aside), "<tree2xml state=");
  struct stat st;
  ASSERT_EQ(::stat(aside->c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);

  // Another damaged file of the same name later: a name of its own, never over the first.
  testutil::writeFile(file, "cut");
  auto second = keepDamagedFileBeside(file, kAt);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "K.tree.damaged-20240520090000-2");
  EXPECT_EQ(testutil::readFile(*aside), "<tree2xml state=");
}

// What cannot be written over (a folder, a link) goes aside by name; its place is then empty,
// and its marker tells the next opening to finish the recovery. No marker, nothing goes aside.
TEST(DamagedFile, AFolderOrLinkInItsPlaceIsRenamed) {
  testutil::TempDir dir;
  testutil::writeFile(dir / "outside.txt", "mine");
  for (bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "folder" : "link");
    const fs::path file = dir / (folder ? "A.filelist" : "B.filelist");
    if (folder) {
      fs::create_directory(file);
      testutil::writeFile(file / "mine.txt", "mine");
    } else {
      fs::create_symlink(dir / "outside.txt", file);
    }
    auto aside = keepDamagedFileBeside(file, kAt);
    ASSERT_TRUE(aside);
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_TRUE(fs::is_regular_file(recoveryMarkerOf(file)));
    EXPECT_EQ(unfinishedRecoveryAside(file), aside);
    EXPECT_EQ(testutil::readFile(folder ? *aside / "mine.txt" : *aside), "mine");
  }
  EXPECT_EQ(testutil::readFile(dir / "outside.txt"), "mine");

  // The marker cannot be written (its name taken by a folder): the file stays where it is.
  const fs::path file = dir / "C.tree";
  fs::create_directory(file);
  fs::create_directory(recoveryMarkerOf(file));
  std::string error;
  EXPECT_EQ(keepDamagedFileBeside(file, kAt, &error), std::nullopt);
  EXPECT_NE(error.find("C.tree"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_EQ(unfinishedRecoveryAside(dir / "C.tree"), std::nullopt);
}

// On a stick without hard links nor the rename without replace: kept beside as a copy, or
// renamed aside, never over a name already taken.
TEST(DamagedFile, GoesAsideOnAFileSystemWithoutLinks) {
  const FileSystemWithoutLinks stick;
  testutil::TempDir dir;
  const fs::path tree = dir / "K.tree", list = dir / "K.filelist";
  testutil::writeFile(tree, "<tree2xml state=");
  fs::create_directory(list);
  testutil::writeFile(list / "mine.txt", "mine");
  testutil::writeFile(dir / "K.filelist.damaged-20240520090000", "an earlier one");

  const auto beside = keepDamagedFileBeside(tree, kAt);
  const auto aside = keepDamagedFileBeside(list, kAt);

  ASSERT_TRUE(beside && aside);
  EXPECT_EQ(testutil::readFile(*beside), "<tree2xml state=");
  EXPECT_EQ(testutil::readFile(tree), "<tree2xml state=");
  EXPECT_EQ(aside->filename(), "K.filelist.damaged-20240520090000-2");
  EXPECT_EQ(testutil::readFile(*aside / "mine.txt"), "mine");
  EXPECT_EQ(testutil::readFile(dir / "K.filelist.damaged-20240520090000"), "an earlier one");
}

// A recovery whose file had to be renamed aside, killed after each of its steps (marker, aside,
// new file, marker gone): the missing file reads as a recovery to finish exactly while it is
// missing and marked. The file then removed on purpose (the package changed), killed between
// the removal's two steps or not: never a recovery to finish, the aside untouched.
TEST(DamagedFile, OnlyAMarkedRecoveryIsFinishedAndARemovalOnPurposeIsNone) {
  enum Step { Marked, SetAside, Written, Ended };
  for (Step killedAfter : {Marked, SetAside, Written, Ended}) {
    SCOPED_TRACE(killedAfter);
    testutil::TempDir dir;
    const fs::path file = dir / "K.tree";
    fs::create_directory(file);  // damaged: a folder in its place
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!beginRecovery(file)) _exit(2);
      if (killedAfter >= SetAside && !keepDamagedFileAside(file, kAt)) _exit(3);
      if (killedAfter >= Written) writeFileAtomically(file, "<tree2xml state=\"1\"/>");
      if (killedAfter >= Ended && !endRecovery(file)) _exit(4);
      ::raise(SIGKILL);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const fs::path aside = dir / "K.tree.damaged-20240520090000";
    EXPECT_EQ(fs::is_directory(aside), killedAfter >= SetAside);
    EXPECT_EQ(fs::exists(fs::symlink_status(file)), killedAfter != SetAside);
    EXPECT_EQ(unfinishedRecoveryAside(file), killedAfter == SetAside ? std::optional<fs::path>(aside) : std::nullopt);
    if (killedAfter < Written) continue;

    // Removed on purpose, killed after its first step, then in full.
    const pid_t remover = fork();
    ASSERT_GE(remover, 0);
    if (remover == 0) {
      if (::unlink(recoveryMarkerOf(file).c_str()) != 0 && errno != ENOENT) _exit(2);
      ::raise(SIGKILL);
      _exit(0);
    }
    ASSERT_EQ(waitpid(remover, &status, 0), remover);
    EXPECT_EQ(testutil::readFile(file), "<tree2xml state=\"1\"/>");
    EXPECT_EQ(unfinishedRecoveryAside(file), std::nullopt);
    std::error_code ec;
    removeWorkingFile(file, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(recoveryMarkerOf(file)));
    EXPECT_EQ(unfinishedRecoveryAside(file), std::nullopt);
    EXPECT_EQ(unfinishedRecoveryAside(file, UnmarkedAside::Counts), aside);
    EXPECT_TRUE(fs::is_directory(aside));
    removeWorkingFile(file, ec);  // nothing left to remove
    EXPECT_FALSE(ec) << ec.message();
  }
}

TEST(DamagedFile, TheRecoveryToFinishIsTheLastAsideOfThatVeryName) {
  struct Case {
    const char* name;
    std::vector<const char*> present;
    UnmarkedAside unmarked;
    const char* expected;  // nullptr: none
  } cases[] = {
      {"nothing aside", {"K.tree.recovering", "K.treepsx.damaged-20240101000000"}, UnmarkedAside::Ignored, nullptr},
      {"the file is there",
       {"K.tree", "K.tree.recovering", "K.tree.damaged-20240101000000"},
       UnmarkedAside::Counts,
       nullptr},
      {"one, marked",
       {"K.tree.recovering", "K.tree.damaged-20240101000000"},
       UnmarkedAside::Ignored,
       "K.tree.damaged-20240101000000"},
      {"one, of a recovery finished before", {"K.tree.damaged-20240101000000"}, UnmarkedAside::Ignored, nullptr},
      {"another file's marker",
       {"K.treepsx.recovering", "K.tree.damaged-20240101000000"},
       UnmarkedAside::Ignored,
       nullptr},
      {"one, unmarked, of a file never removed on purpose",
       {"K.tree.damaged-20240101000000"},
       UnmarkedAside::Counts,
       "K.tree.damaged-20240101000000"},
      {"latest stamp, then number",
       {"K.tree.recovering", "K.tree.damaged-20230101000000", "K.tree.damaged-20240101000000",
        "K.tree.damaged-20240101000000-2", "K.tree.damaged-20240101000000-10"},
       UnmarkedAside::Ignored,
       "K.tree.damaged-20240101000000-10"},
      {"look-alikes are not ours",
       {"K.tree.recovering", "K.tree.damaged-2024", "K.tree.damaged-20990101000000.bak",
        "K.tree.damaged-2099010100000x", "K.tree.damaged-20990101000000-1", "K.tree.damaged-20240101000000"},
       UnmarkedAside::Ignored,
       "K.tree.damaged-20240101000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    for (const char* name : c.present) testutil::writeFile(dir / name, "x");
    auto found = unfinishedRecoveryAside(dir / "K.tree", c.unmarked);
    if (c.expected)
      EXPECT_EQ(found, dir / c.expected);
    else
      EXPECT_EQ(found, std::nullopt);
  }
}

}  // namespace
