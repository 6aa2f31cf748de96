/*
 * Supplies the current time from a replaceable clock and renders time points as local fields and
 * fixed-width texts. setClock stores a function in one static slot under a mutex; now() calls it,
 * or the system clock while the slot is empty, and localNow passes that result through toLocal.
 */
#include "common/datetime.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace common {
namespace {
std::mutex gClockMutex;
Clock& clockSlot() {
  static Clock c;
  return c;
}

// Every pattern reads a prefix of the seven fields in order; snprintf ignores the unused ones, and
// output is cut at 95 bytes.
std::string fmt(const char* pattern, const LocalTime& t) {
  char buf[96];
  std::snprintf(buf, sizeof buf, pattern, t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
  return buf;
}
}  // namespace

void setClock(Clock clock) {
  std::lock_guard lock(gClockMutex);
  clockSlot() = std::move(clock);
}

void resetClock() { setClock(nullptr); }

std::chrono::system_clock::time_point now() {
  std::lock_guard lock(gClockMutex);
  return clockSlot() ? clockSlot()() : std::chrono::system_clock::now();
}

LocalTime toLocal(std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  int millis = static_cast<int>(ms % 1000);
  // Division truncates toward zero, so before 1970 the remainder is negative: -1500 ms gives -1 s
  // and -500, corrected here to -2 s and 500 ms.
  if (millis < 0) {
    millis += 1000;
    --secs;
  }
  std::tm tm{};
  localtime_r(&secs, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis};
}

LocalTime localNow() { return toLocal(now()); }

std::string formatChinese(const LocalTime& t) {
  return fmt("%04d\xE5\xB9\xB4%02d\xE6\x9C\x88%02d\xE6\x97\xA5 %02d\xE6\x97\xB6%02d\xE5\x88\x86%02d\xE7\xA7\x92", t);
}
std::string formatPackageStamp(const LocalTime& t) { return fmt("%04d%02d%02d.%02d%02d%02d", t); }
std::string formatLogStamp(const LocalTime& t) { return fmt("%04d-%02d-%02d %02d:%02d:%02d%03d", t); }
std::string formatCompact(const LocalTime& t) { return fmt("%04d%02d%02d%02d%02d%02d", t); }
std::string formatDate(const LocalTime& t) { return fmt("%04d%02d%02d", t); }
std::string formatMonth(const LocalTime& t) { return fmt("%04d%02d", t); }

}  // namespace common
