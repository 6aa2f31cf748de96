/*
 * Implements the shared test helpers with POSIX calls: temporary folders made by mkdtemp and
 * removed recursively, whole-file reads and writes, a recursive folder snapshot, back-dated
 * timestamps, shell quoting, command running through popen, polling waits, local-time construction
 * and a clock override. run builds on TempDir, writeFile and shellQuote, so a command's stdin
 * comes from a file in a throwaway folder. haveTool builds on run. FixedClock pairs setClock in
 * its constructor with resetClock in its destructor.
 */
#include "support/testutil.h"

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

#include "common/datetime.h"

namespace testutil {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& within) {
  // mkdtemp replaces the trailing X's in place, so the template must be a writable buffer;
  // afterwards it holds the name of the folder it created.
  std::string tmpl = (within / "quenby-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing; a folder that is already gone, or
  // only partly removable, is left as it is.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Binary mode keeps the bytes unchanged; a file that cannot be opened throws, so a test can tell
  // a missing file from an empty one.
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& p, std::string_view bytes) {
  // Parents are made first, so "a/b/c.txt" can be written under a fresh folder in one call.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::map<std::string, std::string> folderSnapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> all;
  std::error_code ec;
  // With ec, a missing folder gives an empty map instead of throwing. Keys are relative, e.g.
  // folder/x/y.txt becomes "x/y.txt". Links are tested first because is_directory follows a link
  // to its target.
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
    all[e.path().lexically_relative(folder).string()] = e.is_symlink()     ? "<link>"
                                                        : e.is_directory() ? "<folder>"
                                                                           : readFile(e.path());
  return all;
}

void setTimesBack(const std::filesystem::path& p, std::chrono::seconds back) {
  struct timespec times[2];
  // Access and modification times both get now minus back, with nanoseconds zeroed, so the stamp
  // is exact to the second.
  times[0].tv_sec = times[1].tv_sec = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - back);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  std::error_code ec;
  // symlink_status makes a link to a folder count as a link, so the target's contents are left
  // alone; AT_SYMLINK_NOFOLLOW likewise stamps links themselves.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(p, ec)))
    for (const auto& e : std::filesystem::recursive_directory_iterator(p))
      ::utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
  ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Each single quote closes the quoted run, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'. Empty input gives ''.
std::string shellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

CommandResult run(const std::string& command, std::string_view input) {
  CommandResult r;
  std::string cmd = command;
  TempDir* tmp = nullptr;
  std::unique_ptr<TempDir> holder;
  // Empty input leaves stdin as the test's own. The parentheses make the redirection cover a whole
  // pipeline or list. The holder keeps the folder until the function returns, after pclose.
  if (!input.empty()) {
    holder = std::make_unique<TempDir>();
    tmp = holder.get();
    writeFile(tmp->path() / "stdin", input);
    cmd = "(" + command + ") < " + shellQuote((tmp->path() / "stdin").string());
  }
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return r;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.output.append(buf, n);
  int status = pclose(f);
  // A command ended by a signal reports -1, as a failed popen does; otherwise the shell's status,
  // e.g. 127 for a command not found.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool haveTool(const std::string& name) {
  // command -v also finds shell builtins and functions; only the exact output "yes\n" counts as
  // found.
  return run("command -v " + shellQuote(name) + " >/dev/null 2>&1 && echo yes").output == "yes\n";
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds every) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The condition is checked once more at the deadline, so one that became true during the last
    // sleep still counts; the wait can overrun limit by one `every` plus the condition's own time.
    if (std::chrono::steady_clock::now() >= until) return condition();
    std::this_thread::sleep_for(every);
  }
  return true;
}

std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi, int s, int ms) {
  std::tm tm{};
  // -1 lets mktime decide whether daylight saving applies on that date in TZ. Out-of-range fields
  // are normalised, e.g. month 13 becomes January of the next year. Milliseconds are added
  // afterwards because time_t holds whole seconds.
  tm.tm_isdst = -1;
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

FixedClock::FixedClock(std::chrono::system_clock::time_point at) {
  // The lambda holds `at` by value, so every read of the process clock returns that instant until
  // the destructor resets it.
  common::setClock([at] { return at; });
}

FixedClock::~FixedClock() { common::resetClock(); }

}  // namespace testutil
