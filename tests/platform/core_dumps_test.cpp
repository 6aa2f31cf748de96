/*
 * Checks in a forked child that disableCoreDumps() zeroes both the soft and hard core limits and
 * clears the dumpable flag. Each failed check exits with its own status, and the parent expects 0.
 */
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core_dumps.h"

// In a child, so that this test program stays debuggable.
TEST(CoreDumps, OffAfterStartAndNotDumpable) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!quenby::disableCoreDumps()) _exit(1);
    rlimit r{};
    if (getrlimit(RLIMIT_CORE, &r) != 0 || r.rlim_cur != 0 || r.rlim_max != 0) _exit(2);
    if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) _exit(3);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
