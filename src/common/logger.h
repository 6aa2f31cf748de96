#pragma once
// The program's log: one line per entry, "YYYY-MM-DD HH:MM:SSZZZ---" + text + CR LF in CP936,
// appended to <program folder>/log/yyyymm/YYYYMMDD.txt (one level of folders is made at a
// time, as the program always did: a missing program folder is not created). The control
// characters of the text are written as "\xNN" (a line break as "\x0d\x0a"), so that text
// from outside (a server's reply, a file or project name) can never start a line of its own;
// callers hand text as it is.
//
// The composition root owns the program's Logger and hands its sink to whatever takes a log
// callback. Code that is handed none reaches it through programLog(), which writes through the
// Logger installed by a ProgramLogScope (the composition root's; a test's) and drops the entry
// while none is installed.
//
// Writing never throws and may happen on any thread; entries from different threads never mix.
#include <filesystem>
#include <functional>
#include <string_view>

namespace common {

using LogSink = std::function<void(std::string_view)>;

class Logger {
 public:
  // Writes nowhere.
  Logger() = default;
  explicit Logger(std::filesystem::path programFolder);

  // Appends the entry; a failure loses it silently.
  void write(std::string_view text) const noexcept;
  void operator()(std::string_view text) const noexcept { write(text); }
  // A callback writing through this logger, which must outlive it.
  LogSink sink() const;

  const std::filesystem::path& programFolder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// Writes through the installed logger; dropped while none is.
void programLog(std::string_view text) noexcept;

// Installs a logger as the program's while it lives, then puts back the one before. The
// logger must outlive the scope.
class ProgramLogScope {
 public:
  explicit ProgramLogScope(const Logger& logger);
  ~ProgramLogScope();
  ProgramLogScope(const ProgramLogScope&) = delete;
  ProgramLogScope& operator=(const ProgramLogScope&) = delete;

 private:
  const Logger* previous_;
};

}  // namespace common
