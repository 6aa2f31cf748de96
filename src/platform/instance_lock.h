#pragma once
// One running instance per name: an exclusive flock on "<name>.lock" in a folder (the user's
// runtime folder, the program folder). The lock lasts while the object lives, or, for the
// program's own lock, until the process ends; the system drops it when the process dies, so a
// crash never leaves a stale lock. The lock file is readable by all, and a holder that may not
// write it opens it for reading: another user's copy over a shared folder is refused too.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quenby {

class InstanceLock {
 public:
  // nullptr when another holder has the lock (or the lock file cannot be opened: the error
  // then is in *error when given).
  static std::unique_ptr<InstanceLock> tryAcquire(std::string_view name, const std::filesystem::path& folder,
                                                  std::string* error = nullptr);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  const std::filesystem::path& file() const { return file_; }

 private:
  InstanceLock(int fd, std::filesystem::path file) : fd_(fd), file_(std::move(file)) {}
  int fd_;
  std::filesystem::path file_;
};

// The runtime folder: $XDG_RUNTIME_DIR when set and present, else a folder of this user's own
// (mode 0700) in the system temp folder.
std::filesystem::path runtimeFolder();

// The lock file name for a name: characters a file name cannot hold become '_'.
std::string lockFileName(std::string_view name);

// Takes the program's lock for the rest of the process. False when another holder has it;
// true when it is ours, also on a repeated call, and when no lock file can be made at all
// (then nothing can tell whether another instance runs, and the program starts; *notLocked,
// when given, then says why).
bool acquireProgramInstanceLock(std::string_view name, const std::filesystem::path& folder = runtimeFolder(),
                                std::string* notLocked = nullptr);

}  // namespace quenby
