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
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"K.tree", "K.tree.damaged-20240520090000"}));
  EXPECT_EQ(unfinishedRecoveryAside(file), std::nullopt);  // the file is still there

  // The next opening finds it damaged again: the same aside, no second one.
  std::string error;
  auto aside = keepDamagedFileBeside(file, common::LocalTime{2024, 5, 21, 8, 0, 0}, &error);
  ASSERT_TRUE(aside) << error;
  EXPECT_EQ(aside->filename(), "K.tree.damaged-20240520090000");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"K.tree", "K.tree.damaged-20240520090000"}));
  writeFileAtomically(file, "<tree2xml state=\"1\"/>");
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
// which the next opening takes for a recovery to finish.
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
    EXPECT_EQ(unfinishedRecoveryAside(file), aside);
    EXPECT_EQ(testutil::readFile(folder ? *aside / "mine.txt" : *aside), "mine");
  }
  EXPECT_EQ(testutil::readFile(dir / "outside.txt"), "mine");
}

TEST(DamagedFile, TheRecoveryToFinishIsTheLastAsideOfThatVeryName) {
  struct Case {
    const char* name;
    std::vector<const char*> present;
    const char* expected;  // nullptr: none
  } cases[] = {
      {"nothing aside", {"K.treepsx.damaged-20240101000000"}, nullptr},
      {"the file is there", {"K.tree", "K.tree.damaged-20240101000000"}, nullptr},
      {"one", {"K.tree.damaged-20240101000000"}, "K.tree.damaged-20240101000000"},
      {"latest stamp, then number",
       {"K.tree.damaged-20230101000000", "K.tree.damaged-20240101000000", "K.tree.damaged-20240101000000-2",
        "K.tree.damaged-20240101000000-10"},
       "K.tree.damaged-20240101000000-10"},
      {"look-alikes are not ours",
       {"K.tree.damaged-2024", "K.tree.damaged-20990101000000.bak", "K.tree.damaged-2099010100000x",
        "K.tree.damaged-20990101000000-1", "K.tree.damaged-20240101000000"},
       "K.tree.damaged-20240101000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    for (const char* name : c.present) testutil::writeFile(dir / name, "x");
    auto found = unfinishedRecoveryAside(dir / "K.tree");
    if (c.expected)
      EXPECT_EQ(found, dir / c.expected);
    else
      EXPECT_EQ(found, std::nullopt);
  }
}

}  // namespace
