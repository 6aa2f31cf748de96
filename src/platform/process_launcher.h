#pragma once
// Starting outside programs without waiting for them (the upgrader, the maker's batch file).
// The started program is detached: it outlives us and never becomes our zombie.
#include <filesystem>
#include <string>
#include <vector>

namespace quenby {

class IProcessLauncher {
 public:
  virtual ~IProcessLauncher() = default;
  // Starts program with args in workingFolder. False (with the reason in *error) when the
  // program is missing, not executable or cannot be started.
  virtual bool start(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workingFolder, std::string* error = nullptr) = 0;
  // Runs a shell script text with /bin/sh in workingFolder.
  virtual bool startScript(const std::string& script, const std::filesystem::path& workingFolder,
                           std::string* error = nullptr) = 0;
};

// posix_spawn through /bin/sh, which puts the program in the background and exits at once,
// so the program is handed to init.
class PosixProcessLauncher : public IProcessLauncher {
 public:
  bool start(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::filesystem::path& workingFolder, std::string* error = nullptr) override;
  bool startScript(const std::string& script, const std::filesystem::path& workingFolder,
                   std::string* error = nullptr) override;
};

}  // namespace quenby
