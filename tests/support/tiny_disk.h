#pragma once
// A real full disk for a test: a 64 KiB (or larger) tmpfs mounted on a fresh folder, in a mount namespace
// of the test's process alone (a user namespace first when not root), so nothing outside sees
// it and it goes with the process. Where the system allows neither, the test is skipped.
//
//   testsupport::TinyDisk disk;
//   if (!disk.ready()) GTEST_SKIP() << disk.why();
//   ... write into disk.path() until ENOSPC ...
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/testutil.h"

namespace testsupport {

class TinyDisk {
 public:
  // size: tmpfs's "size=" option (a program-level test needs room for a whole bid first).
  explicit TinyDisk(const std::string& size = "64k") {
    if (::geteuid() != 0) {
      const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        why_ = std::string("no user namespace: ") + std::strerror(errno);
        return;
      }
      if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + uid + " 1") ||
          !put("/proc/self/gid_map", "0 " + gid + " 1")) {
        why_ = "user namespace without an id map";
        return;
      }
    } else if (::unshare(CLONE_NEWNS) != 0) {
      why_ = std::string("no mount namespace: ") + std::strerror(errno);
      return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
      why_ = std::string("no tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~TinyDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  TinyDisk(const TinyDisk&) = delete;
  TinyDisk& operator=(const TinyDisk&) = delete;

  bool ready() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  static bool put(const char* file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    return static_cast<bool>(out.flush());
  }

  testutil::TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace testsupport
