/*
 * Checks the folder helpers on real temporary trees: counting and sizing look only at a folder's
 * direct entries and give 0 for a missing folder, and DeleteFolderTree removes a whole tree
 * without following links.
 */
#include "workspace/encryption/volume_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "support/testutil.h"

namespace fs = std::filesystem;
using namespace quenby;
using testutil::TempDir;
using testutil::writeFile;

TEST(VolumeFolders, CountsAndSizesLookOnlyAtTheFolderItself) {
  TempDir t;
  // The sizes 100, 1000 and 10 make the expected 1110 show exactly which entries were added; the
  // 5000 bytes under sub.zip must not appear.
  writeFile(t / "f" / "bid.zip", std::string(100, 'a'));
  writeFile(t / "f" / "bid.zip.z01", std::string(1000, 'b'));
  writeFile(t / "f" / "keyinfo.ini", std::string(10, 'c'));
  writeFile(t / "f" / "sub.zip" / "inner.zip", std::string(5000, 'd'));  // a folder: not counted, not entered
  std::string f = (t / "f").string();
  EXPECT_EQ(CountFiles(f), 3);
  // Only bid.zip and bid.zip.z01 count as volumes: keyinfo.ini has no zip name and sub.zip is a
  // folder.
  EXPECT_EQ(CountZipVolumes(f), 2);
  EXPECT_EQ(FolderSize(f), 1110);
  EXPECT_EQ(FolderSize(f + "/"), 1110);

  std::string missing = (t / "missing").string();
  EXPECT_EQ(CountFiles(missing), 0);
  EXPECT_EQ(CountZipVolumes(missing), 0);
  EXPECT_EQ(FolderSize(missing), 0);
}

TEST(VolumeFolders, OneFileAndOnePlainSubfolderCountAsOne) {
  TempDir t;
  writeFile(t / "f" / "doc.pdf", "x");
  fs::create_directories(t / "f" / "plain");
  EXPECT_EQ(CountFiles((t / "f").string()), 1);
}

TEST(VolumeFolders, ANamedPipeCountsWithoutBlockingTheSize) {
  TempDir t;
  writeFile(t / "f" / "doc.pdf", "xyz");
  ASSERT_EQ(::mkfifo((t / "f" / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(CountFiles((t / "f").string()), 2);
  // The total is doc.pdf's 3 bytes alone: the pipe adds nothing, and the call returns rather than
  // waiting on it.
  EXPECT_EQ(FolderSize((t / "f").string()), 3);
}

TEST(VolumeFolders, FolderSizeRaisesForAFileItCannotOpen) {
  TempDir t;
  writeFile(t / "f" / "doc.pdf", "x");
  fs::create_symlink(t / "f" / "gone.pdf", t / "f" / "dangling.pdf");
  EXPECT_EQ(CountFiles((t / "f").string()), 2);
  // The dangling link counts as an entry, yet sizing it fails as std::system_error rather than
  // adding zero.
  EXPECT_THROW(FolderSize((t / "f").string()), std::system_error);
}

TEST(VolumeFolders, DeleteFolderTreeRemovesEverythingButFollowsNoLink) {
  TempDir t;
  writeFile(t / "keep" / "precious.txt", "mine");
  writeFile(t / "gone" / "a.txt", "a");
  writeFile(t / "gone" / "sub" / "deeper" / "b.txt", "b");
  writeFile(t / "gone" / "sub" / "read-only.txt", "c");
  fs::permissions(t / "gone" / "sub" / "read-only.txt", fs::perms::owner_read);
  fs::create_directory_symlink(t / "keep", t / "gone" / "link-to-keep");
  // Neither the read-only file nor the link may stop the removal; precious.txt surviving shows the
  // link was removed, not followed.
  EXPECT_TRUE(DeleteFolderTree((t / "gone").string()));
  EXPECT_FALSE(fs::exists(t / "gone"));
  EXPECT_TRUE(fs::exists(t / "keep" / "precious.txt"));
  // A path that does not exist counts as already removed.
  EXPECT_TRUE(DeleteFolderTree((t / "never-there").string()));
  // The folder's own path a link (with or without a trailing separator): only the link goes.
  for (const char* suffix : {"", "/"}) {
    fs::create_directory_symlink(t / "keep", t / "linked");
    EXPECT_TRUE(DeleteFolderTree((t / "linked").string() + suffix));
    // symlink_status checks the link itself, so this proves the link is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "linked")));
    EXPECT_EQ(testutil::readFile(t / "keep" / "precious.txt"), "mine");
  }
}
