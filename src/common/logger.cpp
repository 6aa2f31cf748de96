#include "common/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "common/datetime.h"
#include "common/text.h"
#include "common/write_all.h"

namespace common {

namespace {

// One writer at a time, whichever logger writes: several loggers may share a file (tests), and
// the installed logger may not change under a writer.
std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

const Logger* gInstalled = nullptr;  // under logMutex()

void makeFolder(const std::string& path) { ::mkdir(path.c_str(), 0755); }

// Called under logMutex().
void append(const std::filesystem::path& programFolder, std::string_view text) {
  std::string app = programFolder.string();
  if (app.empty()) return;
  while (app.size() > 1 && app.back() == '/') app.pop_back();
  // One reading of the clock, so the line always lands in the file of its own date.
  const LocalTime t = localNow();
  std::string folder = app + "/log";
  makeFolder(folder);
  folder += "/" + formatMonth(t);
  makeFolder(folder);
  const std::string file = folder + "/" + formatDate(t) + ".txt";
  const std::string line = formatLogStamp(t) + "---" + utf8ToAnsi(text) + "\r\n";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  writeAll(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace

Logger::Logger(std::filesystem::path programFolder) : folder_(std::move(programFolder)) {}

void Logger::write(std::string_view text) const noexcept {
  try {
    std::lock_guard lock(logMutex());
    append(folder_, text);
  } catch (...) {
    // The entry is lost; the caller goes on.
  }
}

LogSink Logger::sink() const {
  return [this](std::string_view text) { write(text); };
}

void programLog(std::string_view text) noexcept {
  try {
    std::lock_guard lock(logMutex());
    if (gInstalled) append(gInstalled->programFolder(), text);
  } catch (...) {
  }
}

ProgramLogScope::ProgramLogScope(const Logger& logger) {
  std::lock_guard lock(logMutex());
  previous_ = gInstalled;
  gInstalled = &logger;
}

ProgramLogScope::~ProgramLogScope() {
  std::lock_guard lock(logMutex());
  gInstalled = previous_;
}

}  // namespace common
