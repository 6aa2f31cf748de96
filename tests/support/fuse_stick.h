#pragma once
// A USB stick for tests: an exFAT image made with mkfs.exfat in a folder of the test's own, on
// a loop device, mounted through Debian's exfat-fuse. It behaves as a supplier's stick does:
// link gives EPERM, renameat2(RENAME_NOREPLACE) EINVAL, no symbolic links, no owners, and
// inode numbers are given anew at every mount.
//
//   testsupport::FuseStick stick;                 // made and mounted
//   if (!stick.mounted()) GTEST_SKIP() << stick.whyNot();
//   stick.path()                                  // the mounted folder
//   stick.remount()                               // unmounted and mounted again (false: failed)
//   stick.remount(FuseStick::ReadOnly)            // the same, read-only (a locked stick)
//
// Needs root, /dev/fuse, a free loop device, mkfs.exfat (exfatprogs) and mount.exfat-fuse
// (exfat-fuse); where one is missing, mounted() is false and whyNot() says which. The object
// unmounts, detaches and removes all it made when it goes, also after a failed assertion.
// Where no stick can be had, platform/file_system.h's FileSystemWithoutLinks stands for one.
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/testutil.h"

namespace testsupport {

class FuseStick {
 public:
  explicit FuseStick(const std::string& size = "32M") {
    if (::geteuid() != 0) {
      why_ = "mounting a stick needs root";
      return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "no /dev/fuse";
      return;
    }
    for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup"})
      if (!testutil::haveTool(tool)) {
        why_ = std::string("no ") + tool + " (exfatprogs, exfat-fuse)";
        return;
      }
    std::string folder = (std::filesystem::temp_directory_path() / "quenby-stick-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
      why_ = "cannot make a temporary folder";
      return;
    }
    folder_ = folder;
    image_ = folder_ / "stick.img";
    mountPoint_ = folder_ / "stick";
    std::error_code ec;
    std::filesystem::create_directory(mountPoint_, ec);
    const std::string image = testutil::shellQuote(image_.string());
    if (sh("truncate -s " + size + " " + image + " && mkfs.exfat " + image) != 0) {
      why_ = "mkfs.exfat failed";
      return;
    }
    // Another test may take the loop device found free: ask again a few times.
    for (int attempt = 0; attempt < 5 && loop_.empty(); ++attempt) {
      testutil::CommandResult r = testutil::run("losetup -f --show " + image + " 2>/dev/null");
      if (r.exitCode == 0) loop_ = trimmed(r.output);
    }
    if (loop_.empty()) {
      why_ = "no free loop device";
      return;
    }
    if (!mount()) why_ = "mount.exfat-fuse failed";
  }

  ~FuseStick() {
    // A file a test still holds open keeps the mount busy: detached then, as a last resort.
    if (!unmount() && mounted_ && ::umount2(mountPoint_.c_str(), MNT_DETACH) == 0) mounted_ = false;
    if (!loop_.empty()) sh("losetup -d " + testutil::shellQuote(loop_));
    // Only once nothing is mounted there: a removal must never walk into the stick.
    if (!folder_.empty() && !mounted_) {
      std::error_code ec;
      std::filesystem::remove_all(folder_, ec);
    }
  }
  FuseStick(const FuseStick&) = delete;
  FuseStick& operator=(const FuseStick&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return why_; }
  const std::filesystem::path& path() const { return mountPoint_; }

  enum Mode { ReadWrite, ReadOnly };
  bool remount(Mode mode = ReadWrite) { return unmount() && mount(mode); }

 private:
  static int sh(const std::string& command) { return testutil::run(command + " >/dev/null 2>&1").exitCode; }
  static std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  bool mount(Mode mode = ReadWrite) {
    mounted_ = sh("mount.exfat-fuse " + std::string(mode == ReadOnly ? "-o ro " : "") + testutil::shellQuote(loop_) +
                  " " + testutil::shellQuote(mountPoint_.string())) == 0 &&
               sh("mountpoint -q " + testutil::shellQuote(mountPoint_.string())) == 0;
    return mounted_;
  }

  // A mount still busy a moment after a file closed is asked again for a while.
  bool unmount() {
    for (int attempt = 0; mounted_ && attempt < 50; ++attempt) {
      if (::umount2(mountPoint_.c_str(), 0) == 0)
        mounted_ = false;
      else
        ::usleep(100000);
    }
    return !mounted_;
  }

  std::filesystem::path folder_, image_, mountPoint_;
  std::string loop_, why_;
  bool mounted_ = false;
};

}  // namespace testsupport
