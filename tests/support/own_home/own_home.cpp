// Linked into every test program as an object, so that its set-up runs before main.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "support/own_home.h"

namespace testsupport {
namespace {

// Names the home for the test programs a test starts (a child it kills, say), which keep the
// environment they were given and leave the home to the program that made it.
constexpr const char* kHomeOfTheRun = "QUENBY_TEST_HOME";

struct OwnHome {
  std::filesystem::path path;
  pid_t maker = 0;  // 0: another program's home

  OwnHome() {
    std::error_code ec;
    if (const char* inherited = std::getenv(kHomeOfTheRun);
        inherited && *inherited && std::filesystem::is_directory(inherited, ec)) {
      path = inherited;
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "quenby-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      // Going on would write the user's own folders.
      std::perror("quenby tests: no home of their own");
      std::_Exit(2);
    }
    path = pattern;
    maker = getpid();
    setenv(kHomeOfTheRun, path.c_str(), 1);
    setenv("HOME", path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (path / ".cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (path / ".local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (path / ".local/state").c_str(), 1);
    // Qt makes "runtime-<user>" in the shared temp folder without one, and leaves it there.
    const std::filesystem::path runtime = path / ".runtime";
    if (::mkdir(runtime.c_str(), 0700) == 0) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  ~OwnHome() { remove(); }
  void remove() {
    if (path.empty() || getpid() != maker) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

OwnHome& home() {
  static OwnHome made;
  return made;
}

// Made at load time, before main and before anything reads HOME.
const bool madeAtStart = (home(), true);

}  // namespace

const std::filesystem::path& ownHome() { return home().path; }

void removeOwnHome() { home().remove(); }

}  // namespace testsupport
