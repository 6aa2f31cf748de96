// The classic pipeline killed with SIGKILL at several points of a large run (in a child
// process: this program again, running only the child test): the imported documents are
// unchanged, no package under its final name in the export folder is half-written, and the
// next run succeeds and opens as the bid opening would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "encryption_fixture.h"
#include "platform/temporary_names.h"

namespace fs = std::filesystem;
using namespace quenby;
using namespace encfix;

namespace {

constexpr size_t kDocSize = 12u << 20;  // two documents: 25 volumes of 1 MiB

// The child: the bid at the given folder, encrypted, every step written to steps.log. It is
// the kill test itself run again with QUENBY_ENCRYPT_CHILD set, so that no test of its own
// shows up as skipped in every run.
void runChild(const char* at) {
  Bid b(false, "HRPT", at);
  b.classicOutline(kDocSize);
  std::ofstream steps(fs::path(at) / "steps.log", std::ios::app);
  auto note = [&](const std::string& s) {
    steps << s << std::endl;  // flushed: the parent watches the file
  };
  note("READY");
  b.view.onStep = note;
  b.view.onMessage = [&](const std::string& m) { note("MESSAGE " + m); };
  b.run(false);
  note("DONE");
}

pid_t startChild(const fs::path& root) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QUENBY_ENCRYPT_CHILD", root.c_str(), 1);
    int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, 1);
    const char* argv[] = {"encryption_kill_test",
                          "--gtest_filter=EncryptionKill.KilledAtAnyStepLeavesTheBidWholeAndTheNextRunSucceeds",
                          nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  return pid;
}

// Waits until steps.log holds a line starting with `step` (or the child has ended).
bool waitForStep(pid_t pid, const fs::path& log, const std::string& step) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(step, 0) == 0) return true;
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Every package under its final name in the export subfolder is a whole archive.
void expectNoHalfPackage(const fs::path& exportSub) {
  if (!fs::exists(exportSub)) return;
  for (const auto& e : fs::directory_iterator(exportSub)) {
    std::string name = e.path().filename().string();
    bool package = name.size() > 6 && (name.ends_with(".标书") || name.ends_with(".备用标书"));
    if (!package) continue;
    auto r = testutil::run(
        "/usr/bin/python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
        testutil::shellQuote(e.path().string()) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << name << " is half-written: " << r.output;
  }
}

}  // namespace

TEST(EncryptionKill, KilledAtAnyStepLeavesTheBidWholeAndTheNextRunSucceeds) {
  if (const char* at = std::getenv("QUENBY_ENCRYPT_CHILD")) return runChild(at);
  const char* points[] = {"正在复制标书文件...", "正在压缩标书文件夹...",   "正在解压标书文件...",
                          "正在加密分卷文件...", "正在打包备用标书文件...", "正在压缩最终标书文件...",
                          "MESSAGE 加密成功"};
  for (const char* point : points) {
    SCOPED_TRACE(point);
    testutil::TempDir root;
    pid_t pid = startChild(root.path());
    ASSERT_GT(pid, 0);
    bool reached = waitForStep(pid, root / "steps.log", point);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(reached) << "the child ended before " << point;

    // The imported documents are the bytes they were made with.
    const fs::path bid = root / "bids" / "测试项目(1)";
    EXPECT_TRUE(testutil::readFile(bid / "资格证明文件.pdf") == randomBytes(kDocSize, 1));
    EXPECT_TRUE(testutil::readFile(bid / "技术响应文件.pdf") == randomBytes(kDocSize, 2));
    EXPECT_TRUE(testutil::readFile(bid / "price_fxbjb.pdf") == randomBytes(50000, 12));
    Bid probe(false, "HRPT", root.path());
    expectNoHalfPackage(probe.exportSub());

    // The next run, in this process, succeeds over whatever the killed one left.
    probe.classicOutline(kDocSize);
    ASSERT_TRUE(probe.run(false));
    ASSERT_FALSE(probe.view.messages.empty());
    EXPECT_EQ(probe.view.messages.back().rfind("加密成功", 0), 0u) << probe.view.messages.back();
    testutil::TempDir out;
    auto r = openLikeTheBidOpening(probe.bidPackage(), probe.backupPackage(), out.path(), false);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(testutil::readFile(out / "docs" / "bid" / "技术响应文件.pdf") == randomBytes(kDocSize, 2));
    // What the killed run had staged for the export folder is the start-up cleanup's, once it
    // is old enough not to be a live run's: the next success leaves it.
    testutil::setTimesBack(probe.exportFolder, 2 * kLeftoverQuietPeriod);
    removeLeftovers(probe.exportFolder, LeftoverFolder::Export);
    std::vector<fs::path> exported;
    for (const auto& e : fs::directory_iterator(probe.exportFolder)) exported.push_back(e.path());
    EXPECT_EQ(exported, std::vector<fs::path>{probe.exportSub()});
  }
}
