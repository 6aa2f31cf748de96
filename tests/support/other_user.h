#pragma once
// A second Unix user for a test that runs as root: a user of its own and a group both it and
// root belong to, with a shared folder of that group (setgid, 2775) as two suppliers' machine
// would have. `as()` runs a part of the test as that user in a child process. The user, the
// group and the folder go when the object does, also after a failed assertion. Where the test
// is not root or the tools are missing, ready() is false and why() says which.
//
//   testsupport::OtherUser other;
//   if (!other.ready()) GTEST_SKIP() << other.why();
//   other.sharedFolder()                       // root:<group> 2775
//   other.as([&] { ... return 0; })            // exit code of the part run as the user
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/testutil.h"

namespace testsupport {

class OtherUser {
 public:
  OtherUser() {
    if (::geteuid() != 0) {
      why_ = "a second user needs root";
      return;
    }
    for (const char* tool : {"useradd", "userdel", "groupadd", "groupdel"})
      if (!testutil::haveTool(tool)) {
        why_ = std::string("no ") + tool;
        return;
      }
    // A name of this process's own: tests running at once never share one.
    const std::string tag = std::to_string(::getpid());
    group_ = "qbgrp" + tag;
    name_ = "qbusr" + tag;
    if (sh("groupadd " + group_) != 0) {
      why_ = "groupadd failed";
      group_.clear();
      return;
    }
    if (sh("useradd -M -N -s /usr/sbin/nologin -d /nonexistent -g " + group_ + " " + name_) != 0) {
      why_ = "useradd failed";
      name_.clear();
      return;
    }
    const struct passwd* user = ::getpwnam(name_.c_str());
    const struct group* shared = ::getgrnam(group_.c_str());
    if (!user || !shared) {
      why_ = "the new user is not known";
      return;
    }
    uid_ = user->pw_uid;
    gid_ = shared->gr_gid;
    // Reachable by the user: the temporary folder's own may be private.
    std::string folder = (std::filesystem::temp_directory_path() / "quenby-shared-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
      why_ = "cannot make a temporary folder";
      return;
    }
    root_ = folder;
    shared_ = root_ / "共享导出";
    std::error_code ec;
    std::filesystem::create_directory(shared_, ec);
    if (ec || ::chmod(root_.c_str(), 0755) != 0 || ::chown(shared_.c_str(), 0, gid_) != 0 ||
        ::chmod(shared_.c_str(), 02775) != 0) {
      why_ = "cannot lay the shared folder";
      return;
    }
    ready_ = true;
  }
  ~OtherUser() {
    if (!root_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(root_, ec);
    }
    if (!name_.empty()) sh("userdel " + name_);
    if (!group_.empty()) sh("groupdel " + group_);
  }
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  const std::filesystem::path& sharedFolder() const { return shared_; }

  // `part` in a child process as the user (umask 002, as a shared folder's users set it); its
  // result as the exit code, 99 when it threw, -1 when the child did not end by itself.
  int as(const std::function<int()>& part) const {
    const pid_t child = ::fork();
    if (child == 0) {
      int code = 98;
      if (::setgroups(1, &gid_) == 0 && ::setgid(gid_) == 0 && ::setuid(uid_) == 0) {
        ::umask(002);
        try {
          code = part();
        } catch (...) {
          code = 99;
        }
      }
      ::_exit(code);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  static int sh(const std::string& command) { return testutil::run(command + " >/dev/null 2>&1").exitCode; }

  std::string name_, group_, why_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::filesystem::path root_, shared_;
  bool ready_ = false;
};

}  // namespace testsupport
