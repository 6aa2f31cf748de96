/*
 * Checks each date-time formatter against an injected fixed clock, and the shape and uniqueness of
 * generated GUIDs and the range of bounded random numbers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "common/datetime.h"
#include "common/random.h"

namespace {

TEST(DateTime, SystemFormatsFromAFixedClock) {
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  // 2026-03-04 05:06:07.089 in Beijing time.
  auto fixed = std::chrono::system_clock::time_point(std::chrono::milliseconds(1772571967089LL));
  // The clock is reset right after its one read, before the checks, so later tests see real time.
  common::setClock([fixed] { return fixed; });
  auto t = common::localNow();
  common::resetClock();
  EXPECT_EQ(common::formatChinese(t), "2026年03月04日 05时06分07秒");
  EXPECT_EQ(common::formatPackageStamp(t), "20260304.050607");
  EXPECT_EQ(common::formatLogStamp(t), "2026-03-04 05:06:07089");
  EXPECT_EQ(common::formatCompact(t), "20260304050607");
  EXPECT_EQ(common::formatDate(t), "20260304");
  EXPECT_EQ(common::formatMonth(t), "202603");
}

TEST(SecureRandom, GuidShapeAndUniqueness) {
  std::string a = common::newGuid(), b = common::newGuid();
  // 38 characters are 32 hex digits, four hyphens and two braces; index 15 is the UUID version
  // digit.
  ASSERT_EQ(a.size(), 38u);
  EXPECT_EQ(a[0], '{');
  EXPECT_EQ(a[15], '4');
  EXPECT_NE(a, b);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(common::secureRandomBelow(7), 7u);
}

}  // namespace
