// Linked into every GUI test program. Qt WebEngine's browser threads and the application object
// the tests keep for the whole process race against the C++ exit handlers, which once corrupted
// the heap after every test had passed. Once the results are printed and written, the program
// ends at once with their verdict instead of running those handlers, its own home removed first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "support/own_home.h"

namespace {

class ExitAfterTests : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    std::fflush(stdout);
    std::fflush(stderr);
    testsupport::removeOwnHome();
    ::_exit(unit.Passed() ? 0 : 1);
  }
};

// The end events reach listeners last-added first; the printer and the XML writer have done
// their work at the end of the iteration, before the program's end.
const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ExitAfterTests);
  return true;
}();

}  // namespace
