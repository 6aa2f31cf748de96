// The variables set for the embedded browser alone stay out of the programs the client starts:
// they get the environment as it was before, which the started program itself reports. (The
// record of earlier values lives as long as the process: one test.)
#include "platform/browser_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/process_launcher.h"
#include "support/testutil.h"

using namespace quenby;

namespace {

std::map<std::string, std::string> asMap(const std::vector<std::string>& entries) {
  std::map<std::string, std::string> out;
  for (const auto& e : entries) out[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
  return out;
}

// Without the variables a shell sets itself.
std::map<std::string, std::string> withoutTheShells(std::map<std::string, std::string> variables) {
  for (const char* shells : {"PWD", "OLDPWD", "SHLVL", "_"}) variables.erase(shells);
  return variables;
}

// What `env` printed in a started program.
std::map<std::string, std::string> reported(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  return withoutTheShells(out);
}

bool waitFor(const std::filesystem::path& p) {
  for (int i = 0; i < 500; ++i) {
    if (std::filesystem::exists(p)) return true;
    usleep(20000);
  }
  return false;
}

TEST(BrowserEnvironment, StartedProgramsGetTheEnvironmentAsItWasBefore) {
  // The user's own session: one flag of theirs, a variable the browser changes, none of the
  // variable the browser adds.
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--users-own-flag", 1);
  setenv("QUENBY_TEST_CHANGED", "users value", 1);
  unsetenv("QUENBY_TEST_ADDED");
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) entries.emplace_back(*e);
  const std::map<std::string, std::string> before = asMap(entries);

  setChromiumFlag("--ignore-certificate-errors", true);
  setChromiumFlag("--log-level=3", true);
  setChromiumFlag("--log-level=3", true);  // once only
  setBrowserVariable("QUENBY_TEST_CHANGED", "browser value");
  setBrowserVariable("QUENBY_TEST_ADDED", "1");
  EXPECT_EQ(chromiumFlags(), "--users-own-flag --ignore-certificate-errors --log-level=3");
  EXPECT_EQ(std::string(std::getenv("QUENBY_TEST_CHANGED")), "browser value");
  EXPECT_EQ(asMap(environmentForStartedPrograms()), before);

  // A program started through the launcher says so itself.
  testutil::TempDir dir;
  testutil::writeFile(dir / "record", "#!/bin/sh\nenv > env.tmp && mv env.tmp env\n");
  std::filesystem::permissions(dir / "record", std::filesystem::perms::owner_all);
  PosixProcessLauncher launcher;
  std::string error;
  ASSERT_TRUE(launcher.start(dir / "record", {}, dir.path(), &error)) << error;
  ASSERT_TRUE(waitFor(dir / "env"));
  EXPECT_EQ(reported(testutil::readFile(dir / "env")), withoutTheShells(before));

  // Taken out again: the client's flag goes, the user's own stays even when asked to go.
  setChromiumFlag("--ignore-certificate-errors", false);
  setChromiumFlag("--users-own-flag", false);
  EXPECT_EQ(chromiumFlags(), "--users-own-flag --log-level=3");
  EXPECT_EQ(asMap(environmentForStartedPrograms()), before);
}

}  // namespace
