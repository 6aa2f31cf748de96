#pragma once
// Small helpers the tests share: temporary folders, files, running outside tools.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace testutil {

// A fresh folder under the system temp folder, removed with the object.
class TempDir {
 public:
  TempDir();
  // A fresh folder inside `within` (the test program's own home, say).
  explicit TempDir(const std::filesystem::path& within);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / std::string(name); }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, std::string_view bytes);
// Every entry below the folder, hidden ones too, by its relative path: a file's bytes, or
// "<link>" or "<folder>". Links are not followed.
std::map<std::string, std::string> folderSnapshot(const std::filesystem::path& folder);
// Sets the modification time of the entry, and of all a folder holds, `back` before now, as a
// killed run's leftovers are at a later start. Links are not followed.
void setTimesBack(const std::filesystem::path& p, std::chrono::seconds back);

struct CommandResult {
  int exitCode = -1;
  std::string output;  // stdout only
};
// Runs a shell command; stdin is the given bytes when not empty.
CommandResult run(const std::string& command, std::string_view input = {});
// Single-quotes a text for the shell.
std::string shellQuote(std::string_view s);
// True when the program is on PATH.
bool haveTool(const std::string& name);

// Looks at the condition every `every` until it holds or `limit` has passed; true when it
// held. For tests without an event loop (windows' tests wait with QTest::qWaitFor).
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds every = std::chrono::milliseconds(10));

// A wall-clock time read in the process's local zone (tests set TZ so that a stamp or a file
// name taken in UTC would not match).
std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi, int s, int ms = 0);

// The process clock stands at that time while the object lives.
class FixedClock {
 public:
  explicit FixedClock(std::chrono::system_clock::time_point at);
  ~FixedClock();
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

}  // namespace testutil
