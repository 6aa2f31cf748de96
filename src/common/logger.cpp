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

// Control characters as "\xNN": an entry is one line, whatever text from outside it holds.
std::string oneLine(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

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
  const std::string line = formatLogStamp(t) + "---" + utf8ToAnsi(oneLine(text)) + "\r\n";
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
