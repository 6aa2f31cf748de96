#pragma once
// The system's date-time texts, from a clock that tests can fix.
#include <chrono>
#include <functional>
#include <string>

namespace common {

// Local broken-down time with milliseconds.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

// The process-wide clock; tests replace it and restore it with resetClock().
void setClock(Clock clock);
void resetClock();
std::chrono::system_clock::time_point now();

LocalTime toLocal(std::chrono::system_clock::time_point t);
LocalTime localNow();

std::string formatChinese(const LocalTime& t);       // "yyyy年mm月dd日 hh时nn分ss秒"
std::string formatPackageStamp(const LocalTime& t);  // "yyyymmdd.hhnnss"
std::string formatLogStamp(const LocalTime& t);      // "YYYY-MM-DD HH:MM:SSZZZ"
std::string formatCompact(const LocalTime& t);       // "YYYYMMDDHHnnss"
std::string formatDate(const LocalTime& t);          // "YYYYMMDD"
std::string formatMonth(const LocalTime& t);         // "YYYYMM"

}  // namespace common
