// Starting outside programs detached.
#include "platform/process_launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/testutil.h"

using namespace quenby;

namespace {
bool waitFor(const std::filesystem::path& p) {
  for (int i = 0; i < 200; ++i) {
    if (std::filesystem::exists(p) && !testutil::readFile(p).empty()) return true;
    usleep(20000);
  }
  return false;
}
}  // namespace

TEST(ProcessLauncher, StartsProgramWithArgumentsInItsFolder) {
  testutil::TempDir dir;
  auto prog = dir / "upgrading";
  testutil::writeFile(prog, "#!/bin/sh\nprintf '%s|%s|%s' \"$1\" \"$2\" \"$(pwd)\" > out.tmp && mv out.tmp out\n");
  std::filesystem::permissions(prog, std::filesystem::perms::owner_all);
  PosixProcessLauncher launcher;
  std::string error;
  ASSERT_TRUE(launcher.start(prog, {"a b", "$HOME"}, dir.path(), &error)) << error;
  ASSERT_TRUE(waitFor(dir / "out"));
  EXPECT_EQ(testutil::readFile(dir / "out"), "a b|$HOME|" + std::filesystem::canonical(dir.path()).string());
}

TEST(ProcessLauncher, MissingOrNonExecutableProgramIsRefused) {
  testutil::TempDir dir;
  PosixProcessLauncher launcher;
  std::string error;
  EXPECT_FALSE(launcher.start(dir / "nothing", {}, dir.path(), &error));
  EXPECT_FALSE(error.empty());
  testutil::writeFile(dir / "plain", "#!/bin/sh\n");
  EXPECT_FALSE(launcher.start(dir / "plain", {}, dir.path(), &error));
}

TEST(ProcessLauncher, RunsScriptTextAndReturnsAtOnce) {
  testutil::TempDir dir;
  PosixProcessLauncher launcher;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(launcher.startScript("sleep 1; echo done > marker", dir.path()));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900)) << "waited for the script";
  ASSERT_TRUE(waitFor(dir / "marker"));
}
