// Starting outside programs detached.
#include "platform/process_launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/testutil.h"

using namespace quenby;

namespace {
// Polls up to 1500 times, 20 ms apart, so for about 30 seconds, and succeeds only once the file
// exists and has content; an empty file still counts as not there yet.
bool waitFor(const std::filesystem::path& p) {
  for (int i = 0; i < 1500; ++i) {
    if (std::filesystem::exists(p) && !testutil::readFile(p).empty()) return true;
    usleep(20000);
  }
  return false;
}
}  // namespace

TEST(ProcessLauncher, StartsProgramWithArgumentsInItsFolder) {
  testutil::TempDir dir;
  auto prog = dir / "upgrading";
  // The script writes out.tmp and then renames it to out, so waitFor never reads a half-written
  // result. The test expects "a b" to arrive as one argument and $HOME to come back literally,
  // unexpanded.
  testutil::writeFile(prog, "#!/bin/sh\nprintf '%s|%s|%s' \"$1\" \"$2\" \"$(pwd)\" > out.tmp && mv out.tmp out\n");
  std::filesystem::permissions(prog, std::filesystem::perms::owner_all);
  PosixProcessLauncher launcher;
  std::string error;
  ASSERT_TRUE(launcher.start(prog, {"a b", "$HOME"}, dir.path(), &error)) << error;
  ASSERT_TRUE(waitFor(dir / "out"));
  // The folder is compared in its canonical form, so a temporary folder reached through a symbolic
  // link still matches.
  EXPECT_EQ(testutil::readFile(dir / "out"), "a b|$HOME|" + std::filesystem::canonical(dir.path()).string());
}

TEST(ProcessLauncher, MissingOrNonExecutableProgramIsRefused) {
  testutil::TempDir dir;
  PosixProcessLauncher launcher;
  std::string error;
  EXPECT_FALSE(launcher.start(dir / "nothing", {}, dir.path(), &error));
  EXPECT_FALSE(error.empty());
  // This file exists but is never made executable, so the second refusal shows that the check is
  // about being runnable and not only about existing.
  testutil::writeFile(dir / "plain", "#!/bin/sh\n");
  EXPECT_FALSE(launcher.start(dir / "plain", {}, dir.path(), &error));
}

// The script waits for a file the test makes only after the start returned: a launcher that
// waited for the script would see it give up instead, whatever the machine's speed.
TEST(ProcessLauncher, RunsScriptTextAndReturnsAtOnce) {
  testutil::TempDir dir;
  PosixProcessLauncher launcher;
  ASSERT_TRUE(
      launcher.startScript("i=0; while [ ! -e go ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done; "
                           "if [ -e go ]; then echo done > marker; else echo gave-up > marker; fi",
                           dir.path()));
  testutil::writeFile(dir / "go", "");
  ASSERT_TRUE(waitFor(dir / "marker"));
  EXPECT_EQ(testutil::readFile(dir / "marker"), "done\n") << "the start waited for the script";
}
