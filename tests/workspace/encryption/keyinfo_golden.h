#pragma once
// Inputs shared with golden/make_keyinfo_golden.py, which made the expected bytes: every
// hashed file NAME holds "content of " + NAME, the bid id, the tender version, the backup
// package's hash and the time of writing are fixed.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "common/datetime.h"
#include "common/md5.h"
#include "support/testutil.h"

namespace golden {

inline const std::string kBid = "招标-2024-001";
inline const std::string kVersion = "3";
inline const std::string kMac = "52_54_00_AA_BB_CC";
inline const std::string kCpuid = "BFEBFBFF000906EA";

inline std::string file(const std::string& name) {
  return testutil::readFile(std::filesystem::path(QUENBY_SOURCE_DIR) / "tests/workspace/encryption/golden" / name);
}

// Writes "content of " + name into the folder.
inline std::filesystem::path put(const std::filesystem::path& folder, const std::string& name) {
  testutil::writeFile(folder / name, "content of " + name);
  return folder / name;
}

inline std::string md5(const std::string& bytes) { return common::Md5DigestToHex(common::Md5OfAnsiString(bytes)); }
inline std::string backupHash() { return md5("backup package"); }

// The program clock fixed at 2024-03-05 09:07:03 local time while the object lives.
struct FixedClock {
  FixedClock() {
    std::tm tm{};
    tm.tm_year = 124, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_hour = 9, tm.tm_min = 7, tm.tm_sec = 3, tm.tm_isdst = -1;
    auto fixed = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    common::setClock([fixed] { return fixed; });
  }
  ~FixedClock() { common::resetClock(); }
};

}  // namespace golden
