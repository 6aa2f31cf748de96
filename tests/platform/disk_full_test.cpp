// Telling a full disk from other write failures: the errno values, the codes and exceptions
// that carry them (nested too), the message, and a real full disk under the atomic writer.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/disk_full.h"
#include "support/testutil.h"
#include "support/tiny_disk.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

TEST(DiskFull, OnlyNoSpaceAndQuotaCount) {
  // clang-format off
  struct Case { int err; bool full; } cases[] = {
    {ENOSPC, true}, {EDQUOT, true},
    {EFBIG, false},   // a file-size limit, not a full disk
    {EACCES, false}, {EROFS, false}, {ENOENT, false}, {EIO, false}, {0, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(isDiskFull(c.err), c.full);
    EXPECT_EQ(isDiskFull(std::error_code(c.err, std::generic_category())), c.full);
    EXPECT_EQ(isDiskFull(std::error_code(c.err, std::system_category())), c.full);
    EXPECT_EQ(isDiskFull(std::system_error(c.err, std::generic_category(), "write")), c.full);
    EXPECT_EQ(isDiskFull(fs::filesystem_error("copy", "/a", std::error_code(c.err, std::system_category()))), c.full);
    try {
      try {
        throw std::system_error(c.err, std::generic_category(), "write");
      } catch (...) {
        std::throw_with_nested(std::runtime_error("saving the list"));
      }
    } catch (const std::exception& e) {
      EXPECT_EQ(isDiskFull(e), c.full);
    }
  }
  // The same number in another category is something else.
  EXPECT_FALSE(isDiskFull(std::error_code(ENOSPC, std::iostream_category())));
  EXPECT_FALSE(isDiskFull(std::runtime_error("No space left on device")));
  EXPECT_EQ(diskFullMessage("/bids/项目/a.pdf"), "磁盘空间不足，无法写入文件：/bids/项目/a.pdf");
}

TEST(DiskFull, TheAtomicWriterReportsARealFullDisk) {
  testsupport::TinyDisk disk;
  if (!disk.ready()) GTEST_SKIP() << disk.why();
  const fs::path list = disk.path() / "项目.filelist";
  writeFileAtomically(list, "old");
  try {
    writeFileAtomically(list, std::string(256 * 1024, 'x'));
    FAIL() << "256 KiB fit on a 64 KiB disk";
  } catch (const std::exception& e) {
    EXPECT_TRUE(isDiskFull(e)) << e.what();
  }
  EXPECT_EQ(testutil::readFile(list), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(disk.path()), fs::directory_iterator()), 1);
}

// A link or a folder at the target is left as it stands, and so is what a link points at.
TEST(AtomicWriter, ReplacesOnlyARegularFile) {
  testutil::TempDir dir;
  const fs::path elsewhere = dir / "elsewhere.cfg";
  testutil::writeFile(elsewhere, "theirs");
  fs::create_symlink(elsewhere, dir / "link.cfg");
  fs::create_symlink(dir / "missing.cfg", dir / "dangling.cfg");
  fs::create_directory(dir / "folder.cfg");
  for (const char* name : {"link.cfg", "dangling.cfg", "folder.cfg"}) {
    EXPECT_THROW(writeFileAtomically(dir / name, "ours"), std::system_error) << name;
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.cfg"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.cfg"));
  EXPECT_TRUE(fs::is_directory(dir / "folder.cfg"));
  EXPECT_EQ(testutil::readFile(elsewhere), "theirs");
  EXPECT_FALSE(fs::exists(dir / "missing.cfg"));
  writeFileAtomically(dir / "plain.cfg", "one");
  writeFileAtomically(dir / "plain.cfg", "two");
  EXPECT_EQ(testutil::readFile(dir / "plain.cfg"), "two");
  // No temporary file stays behind from the refusals.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 5);
}

}  // namespace
