/*
 * Checks the day-file logger: the stamp and CP936 text of each line, the month folder and day file
 * chosen by the clock at each write, escaping of control characters, silence when a file cannot be
 * written, whole lines under concurrent writers, and the program-wide log installed by nested
 * ProgramLogScope objects. Each test fixes the clock through setTime and the fixture restores it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "common/datetime.h"
#include "common/logger.h"
#include "common/text.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

// dir is declared before log, so the folder exists when the logger is built on it.
class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    // CST-8 is a fixed offset eight hours ahead of UTC with no summer time, so local stamps do not
    // depend on the machine.
    setenv("TZ", "CST-8", 1);
    tzset();
  }
  void TearDown() override { common::resetClock(); }
  void setTime(std::chrono::system_clock::time_point t) {
    common::setClock([t] { return t; });
  }
  testutil::TempDir dir;
  common::Logger log{dir.path()};
};

TEST_F(Log, LineFolderAndFileFromTheClock) {
  setTime(testutil::localTime(2022, 8, 4, 9, 26, 48, 123));
  log.write("info:调用接口");
  log.sink()("error:second");
  // The file sits in log/<year month>/<year month day>.txt, and write() and sink() both append to
  // it.
  const fs::path file = dir / "log/202208/20220804.txt";
  ASSERT_TRUE(fs::exists(file));
  // Same millisecond, same stamp; text in CP936, lines end in CR LF.
  EXPECT_EQ(testutil::readFile(file), "2022-08-04 09:26:48123---" + common::utf8ToAnsi("info:调用接口") +
                                          "\r\n2022-08-04 09:26:48123---error:second\r\n");
}

TEST_F(Log, TextFromOutsideNeverStartsALine) {
  setTime(testutil::localTime(2026, 12, 14, 9, 0, 0, 5));
  // The scope installs log as the target of common::programLog for this test only.
  common::ProgramLogScope installed(log);
  // clang-format off
  const std::pair<std::string, std::string> cases[] = {
      {"info:项目\r\n2026-12-14 00:00:00000---error:FORGED", "info:项目\\x0d\\x0a2026-12-14 00:00:00000---error:FORGED"},
      {"a\nerror:forged",                                    "a\\x0aerror:forged"},
      {"tab\there\r",                                        "tab\\x09here\\x0d"},
      {std::string("nul\0del\x7f\x1b[2J", 12),              "nul\\x00del\\x7f\\x1b[2J"},
      // Escaped once: a backslash and what a caller escaped already stay as they are, and so
      // does a server's JSON.
      {"back\\x0aslash {\"msg\":\"a\\/b\\u4e2d\"}",            "back\\x0aslash {\"msg\":\"a\\/b\\u4e2d\"}"},
  };
  // clang-format on
  std::string expected;
  for (const auto& [text, shown] : cases) {
    common::programLog(text);
    expected += "2026-12-14 09:00:00005---" + common::utf8ToAnsi(shown) + "\r\n";
  }
  // Through the logger's own sink too, in the log's code page.
  log.sink()("error:导出文件夹 /home/供应商\n报价");
  expected += "2026-12-14 09:00:00005---" + common::utf8ToAnsi("error:导出文件夹 /home/供应商\\x0a报价") + "\r\n";
  EXPECT_EQ(testutil::readFile(dir / "log/202612/20261214.txt"), expected);
}

TEST_F(Log, MidnightAndMonthChangeGoToNewFilesAndFolders) {
  // 23:59:59.999 still belongs to August 31; one millisecond later the line goes to a new day file
  // in a new 202209 folder.
  setTime(testutil::localTime(2022, 8, 31, 23, 59, 59, 999));
  log.write("a");
  setTime(testutil::localTime(2022, 9, 1, 0, 0, 0, 0));
  log.write("b");
  setTime(testutil::localTime(2022, 9, 2, 0, 0, 0, 7));
  log.write("c");
  EXPECT_EQ(testutil::readFile(dir / "log/202208/20220831.txt"), "2022-08-31 23:59:59999---a\r\n");
  EXPECT_EQ(testutil::readFile(dir / "log/202209/20220901.txt"), "2022-09-01 00:00:00000---b\r\n");
  EXPECT_EQ(testutil::readFile(dir / "log/202209/20220902.txt"), "2022-09-02 00:00:00007---c\r\n");
}

TEST_F(Log, FailuresAreSilent) {
  // A plain file named "log" blocks the folder, so this write fails and must not throw.
  testutil::writeFile(dir / "log", "a file where the log folder should be");
  EXPECT_NO_THROW(log.write("info:lost"));
  common::Logger deep(dir / "missing/parent");  // folders are made one level only
  EXPECT_NO_THROW(deep.write("info:lost"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_NO_THROW(common::Logger().write("info:lost"));  // no folder: nothing is written anywhere
}

TEST_F(Log, EntriesFromManyThreadsStayWhole) {
  setTime(testutil::localTime(2023, 1, 2, 3, 4, 5, 6));
  common::ProgramLogScope installed(log);
  std::vector<std::thread> threads;
  // 8 threads of 200 writes give the 1600 lines counted below.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, this] {
      for (int i = 0; i < 200; ++i) {
        // Half through the logger, half through the program's accessor: one file, whole lines.
        const std::string text = "info:thread " + std::to_string(t) + " entry " + std::to_string(i);
        if (i % 2)
          log.write(text);
        else
          common::programLog(text);
      }
    });
  for (auto& t : threads) t.join();
  const std::string text = testutil::readFile(dir / "log/202301/20230102.txt");
  size_t lines = 0;
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, ++lines)
    ASSERT_EQ(text.compare(start, 37, "2023-01-02 03:04:05006---info:thread "), 0) << text.substr(start, end - start);
  EXPECT_EQ(lines, 1600u);
}

TEST_F(Log, ProgramLogWritesThroughTheInstalledLoggerOnly) {
  setTime(testutil::localTime(2024, 3, 1, 8, 0, 0, 0));
  const fs::path outer = dir / "log/202403/20240301.txt";
  testutil::TempDir other;
  const fs::path inner = other / "log/202403/20240301.txt";
  // With no logger installed the text is dropped, and no log folder is created.
  common::programLog("dropped: nothing installed");
  EXPECT_FALSE(fs::exists(dir / "log"));
  {
    common::ProgramLogScope a(log);
    common::programLog("one");
    {
      common::Logger second(other.path());
      // The inner scope replaces the outer logger, and on leaving it the outer one is back.
      common::ProgramLogScope b(second);
      common::programLog("two");
    }
    common::programLog("three");  // the outer logger again
  }
  common::programLog("dropped again");
  EXPECT_EQ(testutil::readFile(outer), "2024-03-01 08:00:00000---one\r\n2024-03-01 08:00:00000---three\r\n");
  EXPECT_EQ(testutil::readFile(inner), "2024-03-01 08:00:00000---two\r\n");
}

}  // namespace
