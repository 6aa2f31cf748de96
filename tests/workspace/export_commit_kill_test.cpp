// An export killed at each step of its commit (in a child process: the test's own rename()
// stands in for the system's and kills the child at the chosen call), followed by a start of
// the program: the previous export is in view again byte for byte, or the new one is and the
// previous one has gone; nothing of ours is left. A staged export that a live run still writes
// is left whatever its age.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/temporary_names.h"
#include "support/fuse_stick.h"
#include "support/other_user.h"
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

// A marker removed while a descriptor of it is still open: exfat-fuse and NFS keep such a file as
// a hidden entry until it is closed, so the folder holding it cannot go. Seen on any disk here.
int markersUnlinkedWhileOpen = 0;

void noteMarkerStillOpen(int folder, const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (std::string_view(slash ? slash + 1 : path) != kSetAsideSubfolderMarker) return;
  struct stat target;
  if (::fstatat(folder, path, &target, AT_SYMLINK_NOFOLLOW) != 0) return;
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return;
  while (dirent* e = ::readdir(fds)) {
    const int fd = std::atoi(e->d_name);
    struct stat open;
    if (e->d_name[0] != '.' && fd != ::dirfd(fds) && ::fstat(fd, &open) == 0 && open.st_dev == target.st_dev &&
        open.st_ino == target.st_ino)
      ++markersUnlinkedWhileOpen;
  }
  ::closedir(fds);
}

}  // namespace

extern "C" int unlink(const char* path) noexcept {
  noteMarkerStillOpen(AT_FDCWD, path);
  return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

extern "C" int unlinkat(int folder, const char* path, int flags) noexcept {
  if (!(flags & AT_REMOVEDIR)) noteMarkerStillOpen(folder, path);
  return static_cast<int>(::syscall(SYS_unlinkat, folder, path, flags));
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

std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A commit killed in a child at rename `atRename` (done when afterIt), as the first test does.
void killedCommit(const fs::path& home, const fs::path& sub, int atRename, bool afterIt) {
  pid_t child = ::fork();
  if (child == 0) {
    int code = 1;
    try {
      ExportStaging staging(home.string(), sub.string());
      writeExport(staging.folder(), "new");
      killAtRename = atRename;
      killAfterIt = afterIt;
      staging.commit();
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// Killed once the staged export has taken the subfolder's name, then the disk mounted again,
// which gives every entry a new inode number: the next start still knows the new export as the
// aside's successor and removes the aside; nothing stays hidden. On a real exFAT stick where the
// machine has one; on the local disk the subfolder is copied back into place, which gives it a
// new inode as a remount does.
TEST(ExportCommitKill, AfterAKillAndARemountTheSetAsideExportGoes) {
  for (bool onStick : {false, true}) {
    SCOPED_TRACE(onStick ? "exFAT stick" : "local disk");
    std::optional<testsupport::FuseStick> stick;
    std::optional<testutil::TempDir> local;
    fs::path home;
    if (onStick) {
      stick.emplace();
      if (!stick->mounted()) {
        std::cerr << "no stick: " << stick->whyNot() << "\n";
        continue;
      }
      home = stick->path() / "导出";
      fs::create_directory(home);
    } else {
      local.emplace();
      home = local->path();
    }
    testutil::TempDir program, expected;
    const fs::path sub = home / kSubfolder;
    writeExport(sub, "previous");
    writeExportList(sub, kSubfolder);
    writeExport(expected / "new", "new");
    ASSERT_NO_FATAL_FAILURE(killedCommit(home, sub, 3, true));
    struct stat before;
    ASSERT_EQ(::lstat(sub.c_str(), &before), 0);
    if (onStick) {
      ASSERT_TRUE(stick->remount());
    } else {
      ASSERT_EQ(testutil::run("cp -a " + testutil::shellQuote(sub.string()) + " " +
                              testutil::shellQuote(sub.string() + ".copy") + " && rm -r " +
                              testutil::shellQuote(sub.string()) + " && mv " +
                              testutil::shellQuote(sub.string() + ".copy") + " " + testutil::shellQuote(sub.string()))
                    .exitCode,
                0);
    }
    struct stat after;
    ASSERT_EQ(::lstat(sub.c_str(), &after), 0);
    if (!onStick) {
      ASSERT_NE(before.st_ino, after.st_ino);
    }

    std::vector<std::string> log;
    removeLeftoversAtStart(ProgramPaths(program.path()), home, [&](std::string_view line) { log.emplace_back(line); });
    // The staged copy of a killed run is young; past the quiet period it goes too.
    testutil::setTimesBack(home, 2 * kLeftoverQuietPeriod);
    removeLeftoversAtStart(ProgramPaths(program.path()), home, {});

    EXPECT_EQ(entriesOf(home), std::vector<std::string>{kSubfolder});
    EXPECT_TRUE(sameTrees(sub, expected / "new"));
    for (const std::string& line : log) EXPECT_EQ(line.find("not known as ours"), std::string::npos) << line;
  }
}

// A replacing export, and a start after a commit killed before it removed the aside, leave the
// export folder holding the new export alone: no empty hidden folder, no hidden entry in it. The
// marker is closed before it or its folder is removed (a file removed while open is what
// exfat-fuse and NFS keep as ".fuse_hidden…"/".nfs…"): seen here on any disk, and on a stick
// where the machine has one.
TEST(ExportCommit, AReplacingExportLeavesNoHiddenFolder) {
  for (bool onStick : {false, true}) {
    SCOPED_TRACE(onStick ? "exFAT stick" : "local disk");
    std::optional<testsupport::FuseStick> stick;
    std::optional<testutil::TempDir> local;
    fs::path home;
    if (onStick) {
      stick.emplace();
      if (!stick->mounted()) {
        std::cerr << "no stick: " << stick->whyNot() << "\n";
        continue;
      }
      home = stick->path() / "导出";
      fs::create_directory(home);
    } else {
      local.emplace();
      home = local->path();
    }
    testutil::TempDir program, expected;
    writeExport(expected / "new", "new");
    const fs::path sub = home / kSubfolder;
    markersUnlinkedWhileOpen = 0;
    writeExport(sub, "previous");
    writeExportList(sub, kSubfolder);
    {
      ExportStaging staging(home.string(), sub.string());
      writeExport(staging.folder(), "new");
      EXPECT_EQ(staging.commit(), std::nullopt);
      EXPECT_EQ(staging.keptPrevious(), std::nullopt);
    }
    EXPECT_EQ(entriesOf(home), std::vector<std::string>{kSubfolder});
    EXPECT_TRUE(sameTrees(sub, expected / "new"));

    // The same after a kill once the new export took the name: the start removes the aside.
    ASSERT_NO_FATAL_FAILURE(killedCommit(home, sub, 3, true));
    testutil::setTimesBack(home, 2 * kLeftoverQuietPeriod);
    removeLeftoversAtStart(ProgramPaths(program.path()), home, {});
    EXPECT_EQ(entriesOf(home), std::vector<std::string>{kSubfolder});
    EXPECT_TRUE(sameTrees(sub, expected / "new"));
    EXPECT_EQ(markersUnlinkedWhileOpen, 0);
  }
}

// Two users export the same package into one shared folder (setgid 2775): a run never sets
// aside, hides or removes the other user's export. Refused before it touches anything, naming
// the folder and its owner; the other user's export stays in view as it was, and nothing of the
// refused run is left.
TEST(ExportCommit, AnotherUsersExportInASharedFolderIsNeverSetAside) {
  testsupport::OtherUser other;
  if (!other.ready()) GTEST_SKIP() << other.why();
  const fs::path home = other.sharedFolder(), sub = home / kSubfolder;
  testutil::TempDir expected;
  writeExport(expected / "theirs", "theirs");
  const std::string owned = "导出路径下的同名文件夹是其他用户“" + other.name() + "”的：\r\n" + sub.string() +
                            "\r\n本用户不能替换该文件夹，为免隐藏其中的文件，加密未完成。请另选导出路径，或请该用户将该"
                            "文件夹移到别处后重新加密！";
  // The other user's complete export, made by a commit of theirs.
  ASSERT_EQ(other.as([&] {
    ExportStaging staging(home.string(), sub.string());
    writeExport(staging.folder(), "theirs");
    return staging.commit() ? 1 : 0;
  }),
            0);
  ASSERT_EQ(fs::status(sub).permissions() & fs::perms::group_write, fs::perms::none) << "0755 as made";

  // This user's run: refused where the place is judged, and at the commit (the other user's
  // export arrived while the run went on).
  ExportPlace place{home, sub, "/nonexistent/bid", {}};
  EXPECT_EQ(exportPlaceRefusal(place), std::optional<std::string>(owned));
  {
    ExportStaging staging(home.string(), sub.string());
    writeExport(staging.folder(), "mine");
    try {
      staging.commit();
      ADD_FAILURE() << "committed over another user's export";
    } catch (const EncryptStop& stop) {
      EXPECT_EQ(stop.message, owned);
    }
  }
  EXPECT_EQ(entriesOf(home), std::vector<std::string>{kSubfolder});
  EXPECT_TRUE(sameTrees(sub, expected / "theirs"));

  // The other way round: this user's export, the other user's run refused alike.
  fs::remove_all(sub);
  {
    ExportStaging staging(home.string(), sub.string());
    writeExport(staging.folder(), "mine");
    ASSERT_EQ(staging.commit(), std::nullopt);
  }
  writeExport(expected / "mine", "mine");
  EXPECT_EQ(other.as([&] {
    ExportStaging staging(home.string(), sub.string());
    writeExport(staging.folder(), "theirs");
    try {
      staging.commit();
    } catch (const EncryptStop& stop) {
      return stop.message.starts_with("导出路径下的同名文件夹是其他用户“root”的") ? 0 : 2;
    }
    return 1;
  }),
            0);
  EXPECT_EQ(entriesOf(home), std::vector<std::string>{kSubfolder});
  EXPECT_TRUE(sameTrees(sub, expected / "mine"));
}

// Names an exFAT stick refuses (":" in a project code, a tab in a project name): the export
// subfolder's name is tried as the staged folder is made, the files' names before the run
// writes them; the message names the name and the folder and says what to do, and nothing is
// left in the export folder.
TEST(ExportStaging, ANameTheStickRefusesIsNamed) {
  testsupport::FuseStick stick;
  if (!stick.mounted()) GTEST_SKIP() << stick.whyNot();
  const fs::path home = stick.path() / "导出";
  fs::create_directory(home);
  auto refused = [&](const std::string& name) {
    return "导出路径所在的磁盘不接受这个名称：\r\n" + name + "\r\n导出路径：" + home.string() +
           "\r\nU盘、网络共享等磁盘不允许名称中有某些字符（如 \\ / : * ? \" < > | 或制表符），加密未完成。"
           "请另选本机硬盘上的文件夹作为导出路径后重新加密！";
  };
  const std::string tabbed = "项目\t名称(1)公司";
  try {
    ExportStaging staging(home.string(), (home / tabbed).string());
    ADD_FAILURE() << "a name the stick refuses was taken";
  } catch (const EncryptStop& stop) {
    EXPECT_EQ(stop.message, refused(tabbed));
  }
  EXPECT_TRUE(fs::is_empty(home));

  ExportStaging staging(home.string(), (home / kSubfolder).string());
  const std::string coded = "公司-ZC:2026-01(1)-20261214.010203.标书";
  EXPECT_EQ(staging.refusedName({"资格证明.pdf", coded}), std::optional<std::string>(coded));
  EXPECT_EQ(staging.refusedName({"资格证明.pdf"}), std::nullopt);
  // A write that fails on such a name says the same, not "No such file or directory".
  int error = 0;
  testutil::writeFile(home / "source.bin", "bytes");
  ASSERT_TRUE(copyFileOver((home / "source.bin").string(), staging.folder() + "/" + coded, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(staging.refusedNameMessage(coded, error), std::optional<std::string>(refused(coded)));
  EXPECT_EQ(staging.refusedNameMessage(coded, ENOSPC), std::nullopt);
  fs::remove(home / "source.bin");
  EXPECT_EQ(entriesOf(fs::path(staging.folder())), std::vector<std::string>{});
}

}  // namespace
