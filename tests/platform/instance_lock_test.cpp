// The single-instance lock, checked against the flock(1) tool as an outside holder.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include "support/testutil.h"

using namespace quenby;

namespace {

// A title with non-ASCII characters checks that such names survive into the lock file's name.
const std::string kTitle = "政府采购供应商投标文件编辑客户端";

// Exit status of "flock -n FILE true": 0 when the lock was free.
int outsideTry(const std::filesystem::path& file) {
  // With -n, flock exits non-zero at once when the lock is held rather than waiting; true is the
  // command run under the lock.
  return testutil::run("flock -n " + testutil::shellQuote(file.string()) + " true").exitCode;
}

}  // namespace

TEST(InstanceLock, HeldLockRefusesOthersAndIsFreedWithTheHolder) {
  if (!testutil::haveTool("flock")) GTEST_SKIP() << "flock(1) missing";
  testutil::TempDir dir;
  std::filesystem::path file = dir / (kTitle + ".lock");
  {
    // The lock file is the title plus ".lock" inside the given folder.
    auto lock = InstanceLock::tryAcquire(kTitle, dir.path());
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->file(), file);
    EXPECT_NE(outsideTry(file), 0) << "another process took a held lock";
    EXPECT_FALSE(InstanceLock::tryAcquire(kTitle, dir.path())) << "a second holder in the same process";
    // A different title uses a different file, so it succeeds; the returned lock is destroyed at
    // the end of the statement.
    EXPECT_TRUE(InstanceLock::tryAcquire("another title", dir.path()));
  }
  // Leaving the block destroyed the lock, which must free the file for outsiders.
  EXPECT_EQ(outsideTry(file), 0) << "lock not released";
}

TEST(InstanceLock, OutsideHolderRefusesUsUntilItEnds) {
  if (!testutil::haveTool("flock")) GTEST_SKIP() << "flock(1) missing";
  testutil::TempDir dir;
  std::filesystem::path file = dir / (kTitle + ".lock");
  std::filesystem::path go = dir / "go";
  std::filesystem::path ready = dir / "ready";
  // Holds the lock, says so, and keeps it until the file "go" appears.
  std::string cmd = "flock -n " + testutil::shellQuote(file.string()) + " timeout 20 sh -c 'touch " +
                    testutil::shellQuote(ready.string()) + "; while [ ! -e " + testutil::shellQuote(go.string()) +
                    " ]; do sleep 0.05; done' >/dev/null 2>&1 & echo started";
  // The trailing & backgrounds the holder so run returns at once, and timeout 20 ends the holder
  // if "go" never appears.
  ASSERT_EQ(testutil::run(cmd).exitCode, 0);
  // Polls up to 200 times at 20 ms, about 4 s, for the holder to report that it holds the lock.
  for (int i = 0; i < 200 && !std::filesystem::exists(ready); ++i) usleep(20000);
  ASSERT_TRUE(std::filesystem::exists(ready));
  EXPECT_FALSE(InstanceLock::tryAcquire(kTitle, dir.path()));
  testutil::writeFile(go, "");
  bool acquired = false;
  // Release follows the holder's exit asynchronously, so acquiring is retried rather than tried
  // once.
  for (int i = 0; i < 200 && !acquired; ++i) {
    acquired = InstanceLock::tryAcquire(kTitle, dir.path()) != nullptr;
    if (!acquired) usleep(20000);
  }
  EXPECT_TRUE(acquired);
}

TEST(InstanceLock, ProgramLockIsKeptAndNamesAreSafe) {
  testutil::TempDir dir;
  EXPECT_TRUE(acquireProgramInstanceLock(kTitle, dir.path()));
  // A second call in the same process reports success because the program lock is still held.
  EXPECT_TRUE(acquireProgramInstanceLock(kTitle, dir.path())) << "our own lock again";
  EXPECT_FALSE(InstanceLock::tryAcquire(kTitle, dir.path()));
  // '/' becomes '_', and ".." or an empty name gets a leading '_'; for example, ".." becomes "_.."
  // plus ".lock", giving "_...lock".
  EXPECT_EQ(lockFileName("a/b"), "a_b.lock");
  EXPECT_EQ(lockFileName(".."), "_...lock");
  EXPECT_EQ(lockFileName(""), "_.lock");
}

TEST(InstanceLock, UnwritableFolderReportsTheReasonAndDoesNotRefuseTheProgram) {
  std::string error;
  EXPECT_FALSE(InstanceLock::tryAcquire(kTitle, "/nonexistent-folder/x", &error));
  EXPECT_NE(error.find("nonexistent-folder"), std::string::npos);
  // When the lock file cannot be made, the program lock still reports true, so the program starts.
  EXPECT_TRUE(acquireProgramInstanceLock(kTitle, "/nonexistent-folder/x"));
}

TEST(InstanceLock, RuntimeFolderIsTheUsersOwn) {
  std::string saved = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  testutil::TempDir dir;
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  // A set XDG_RUNTIME_DIR is used as it stands.
  EXPECT_EQ(runtimeFolder(), dir.path());
  unsetenv("XDG_RUNTIME_DIR");
  // The shared temp folder is one of the test's own, so that the folder made there goes with it.
  testutil::TempDir temp;
  const std::string savedTemp = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  setenv("TMPDIR", temp.path().c_str(), 1);
  // Without it, the folder is TMPDIR plus "quenby-" and the user id, made with owner-only
  // permissions.
  auto own = runtimeFolder();
  EXPECT_EQ(own, temp.path() / ("quenby-" + std::to_string(getuid())));
  EXPECT_EQ(std::filesystem::status(own).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  if (savedTemp.empty())
    unsetenv("TMPDIR");
  else
    setenv("TMPDIR", savedTemp.c_str(), 1);
  // XDG_RUNTIME_DIR is put back only when it held a non-empty value before.
  if (!saved.empty()) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}
