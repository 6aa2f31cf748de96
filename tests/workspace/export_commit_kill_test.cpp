// An export killed at each step of its commit (in a child process: the test's own rename()
// stands in for the system's and kills the child at the chosen call), followed by a start of
// the program: the previous export is in view again byte for byte, or the new one is and the
// previous one has gone; nothing of ours is left. A staged export that a live run still writes
// is left whatever its age.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/temporary_names.h"
#include "support/testutil.h"
#include "workspace/encryption/encryption_steps.h"
#include "workspace/encryption/export_folder.h"
#include "workspace/package/leftovers.h"

namespace fs = std::filesystem;
using namespace quenby;
using testutil::readFile;
using testutil::writeFile;

namespace {

// Armed only in the child: the call to die at, before it or once it is done.
int killAtRename = 0;
bool killAfterIt = false;
int renames = 0;
// Runs before the call of that number (counted from when it is set), standing for what the
// supplier does meanwhile.
int actAtRename = 0;
std::function<void()> act;

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  if (actAtRename > 0 && --actAtRename == 0) act();
  const bool dies = killAtRename > 0 && ++renames == killAtRename;
  if (dies && !killAfterIt) ::raise(SIGKILL);
  const int result = ::renameat(AT_FDCWD, from, AT_FDCWD, to);
  if (dies && killAfterIt) ::raise(SIGKILL);
  return result;
}

namespace {

const std::string kSubfolder = "项目(1)_公司";

// What a run writes into its export subfolder: files only, listed as an earlier export is.
void writeExport(const fs::path& folder, const std::string& text) {
  fs::create_directories(folder);
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 131 + text.size()) & 0xFF);
  writeFile(folder / (kSubfolder + ".标书"), bytes + text);
  writeFile(folder / (kSubfolder + ".备用标书"), "%PDF-1.4 " + text);
  writeFile(folder / ".hidden", text);
}

// The list names each file with its time, which a copy does not share: the files are compared.
bool sameTrees(const fs::path& a, const fs::path& b) {
  return testutil::run("diff -r --no-dereference -x " + std::string(kExportListName) + " " +
                       testutil::shellQuote(a.string()) + " " + testutil::shellQuote(b.string()) +
                       " >/dev/null && echo same")
             .output == "same\n";
}

struct KillCase {
  int atRename;  // 1: the staged folder's list into place, 2: the subfolder set aside,
                 // 3: the staged folder into its place
  bool afterIt;
  bool newExportInView;
};

TEST(ExportCommitKill, AStartAfterAKillAtAnyStepLeavesOneWholeExportInView) {
  // clang-format off
  const KillCase cases[] = {
      {1, false, false},  // the staged folder not yet listed
      {2, false, false},  // before anything moved (the marker written)
      {3, false, false},  // between the two renames: the previous export only aside
      {3, true,  true},   // after them, before the aside was removed
  };
  // clang-format on
  for (const KillCase& c : cases) {
    SCOPED_TRACE("rename " + std::to_string(c.atRename) + (c.afterIt ? " done" : ""));
    testutil::TempDir home, program, expected;
    const fs::path sub = home / kSubfolder;
    writeExport(sub, "previous");
    writeExportList(sub, kSubfolder);
    writeExport(expected / "previous", "previous");
    writeExport(expected / "new", "new");
    writeFile(home / "notes.txt", "user");

    pid_t child = ::fork();
    if (child == 0) {
      int code = 1;
      try {
        ExportStaging staging(home.path().string(), sub.string());
        writeExport(staging.folder(), "new");
        killAtRename = c.atRename;
        killAfterIt = c.afterIt;
        staging.commit();
      } catch (...) {
        code = 2;
      }
      ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    std::vector<std::string> log;
    removeLeftoversAtStart(ProgramPaths(program.path()), home.path(),
                           [&](std::string_view line) { log.emplace_back(line); });

    EXPECT_TRUE(sameTrees(sub, expected / (c.newExportInView ? "new" : "previous")));
    EXPECT_EQ(readFile(home / "notes.txt"), "user");
    // Only the staged copy, too young to tell from a live run's, is left; a later start takes it.
    testutil::setTimesBack(home.path(), 2 * kLeftoverQuietPeriod);
    removeLeftoversAtStart(ProgramPaths(program.path()), home.path(), {});
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", kSubfolder}));
    EXPECT_TRUE(sameTrees(sub, expected / (c.newExportInView ? "new" : "previous")));
  }
}

TEST(ExportCommitKill, AStagedExportStillBeingWrittenStays) {
  testutil::TempDir home, program;
  ExportStaging staging(home.path().string(), (home / kSubfolder).string());
  writeExport(staging.folder(), "new");
  testutil::setTimesBack(staging.folder(), 2 * kLeftoverQuietPeriod);

  removeLeftoversAtStart(ProgramPaths(program.path()), home.path(), {});

  EXPECT_EQ(readFile(fs::path(staging.folder()) / (kSubfolder + ".备用标书")), "%PDF-1.4 new");
  EXPECT_FALSE(staging.commit());
  EXPECT_EQ(readFile(home / kSubfolder / (kSubfolder + ".备用标书")), "%PDF-1.4 new");
}

// The supplier drops files into the export subfolder after the commit checked it and before it
// was set aside: the earlier folder is not removed but comes back into view under a free name
// with all it held, without our marker; the new export takes the subfolder's name.
TEST(ExportCommit, WhatArrivesWhileTheSubfolderIsSetAsideIsKeptInView) {
  for (bool firstNameTaken : {false, true}) {
    SCOPED_TRACE(firstNameTaken ? "(1) taken" : "(1) free");
    testutil::TempDir home, expected;
    const fs::path sub = home / kSubfolder;
    writeExport(sub, "previous");
    writeExportList(sub, kSubfolder);
    if (firstNameTaken) writeFile(home / (kSubfolder + "(1)"), "mine");
    const fs::path keptAs = home / (kSubfolder + (firstNameTaken ? "(2)" : "(1)"));
    {
      ExportStaging staging(home.path().string(), sub.string());
      writeExport(staging.folder(), "new");
      // The list into place, then the subfolder aside.
      actAtRename = 2;
      act = [&] { writeFile(sub / "备注.txt", "dropped meanwhile"); };
      EXPECT_EQ(staging.commit(), std::nullopt);
      act = nullptr;
      EXPECT_EQ(staging.keptPrevious(), std::optional<std::string>(keptAs.string()));
    }
    writeExport(expected / "new", "new");
    EXPECT_TRUE(sameTrees(sub, expected / "new"));
    EXPECT_EQ(readFile(keptAs / "备注.txt"), "dropped meanwhile");
    EXPECT_EQ(readFile(keptAs / (kSubfolder + ".备用标书")), "%PDF-1.4 previous");
    EXPECT_FALSE(fs::exists(keptAs / std::string(kSetAsideSubfolderMarker)));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = {kSubfolder, keptAs.filename().string()};
    if (firstNameTaken) want.push_back(kSubfolder + "(1)");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
  }
}

// A commit removes what it set aside and nothing else of the export folder: another run's
// staging of the same subfolder, and what a killed run left, are the start-up cleanup's, which
// asks their locks and ages.
TEST(ExportCommit, RemovesOnlyWhatItSetAside) {
  testutil::TempDir home;
  const fs::path sub = home / kSubfolder;
  writeExport(sub, "previous");
  writeExportList(sub, kSubfolder);
  ExportStaging other(home.path().string(), sub.string());
  writeExport(other.folder(), "another user's run");
  const fs::path killed = home / stagingFolderName(kSubfolder, false);
  const fs::path killedAside = home / stagingFolderName(kSubfolder, true);
  writeExport(killed, "killed");
  writeExport(killedAside, "killed aside");
  {
    ExportStaging staging(home.path().string(), sub.string());
    writeExport(staging.folder(), "new");
    EXPECT_EQ(staging.commit(), std::nullopt);
  }
  EXPECT_EQ(readFile(sub / (kSubfolder + ".备用标书")), "%PDF-1.4 new");
  EXPECT_EQ(readFile(fs::path(other.folder()) / (kSubfolder + ".备用标书")), "%PDF-1.4 another user's run");
  EXPECT_EQ(readFile(killed / (kSubfolder + ".备用标书")), "%PDF-1.4 killed");
  EXPECT_EQ(readFile(killedAside / (kSubfolder + ".备用标书")), "%PDF-1.4 killed aside");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.path())) ++entries;
  EXPECT_EQ(entries, 4u);
}

}  // namespace
