/*
 * Tests shellFolder, which maps a folder name to a path using an injected environment lookup and
 * the user-dirs.dirs file in the config folder, and falls back to the usual folders under HOME. A
 * map-backed fake stands in for the environment, so each case controls exactly which variables are
 * set.
 */
#include "platform/shell_folders.h"

#include <gtest/gtest.h>

#include <map>

#include "support/testutil.h"

namespace {

// Names missing from the map read as an empty string, the same as an unset variable.
quenby::EnvironmentReader fakeEnv(std::map<std::string, std::string> vars) {
  return [vars](const char* name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

TEST(ShellFolders, UserDirsFileDecidesAndFallsBackToTheUsualFolders) {
  testutil::TempDir t;
  std::string home = (t / "home").string();
  std::string config = (t / "cfg").string();
  std::filesystem::create_directories(config);
  testutil::writeFile(t / "cfg/user-dirs.dirs",
                      "# written by xdg-user-dirs-update\n"
                      "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n"
                      "XDG_DESKTOP_DIR=\"/srv/desk/\"\n"
                      "XDG_MUSIC_DIR=\"relative/ignored\"\n");
  // HOME carries a trailing slash that must not double up in the results. XDG_DATA_HOME is
  // relative, so it must be ignored.
  auto env = fakeEnv({{"HOME", home + "/"}, {"XDG_CONFIG_HOME", config}, {"XDG_DATA_HOME", "not/absolute"}});
  struct Case {
    const char* name;
    std::string folder;
  };
  const Case cases[] = {
      {"Personal", home + "/文档"},
      {"Desktop", "/srv/desk"},
      {"My Music", home + "/Music"},  // an unusable entry falls back
      {"My Pictures", home + "/Pictures"},
      {"AppData", config},
      {"Local AppData", home + "/.local/share"},  // relative XDG values are ignored
      {"Cache", home + "/.cache"},
      {"NoSuchFolder", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(quenby::shellFolder(c.name, env), c.folder) << c.name;
}

TEST(ShellFolders, WithoutConfigTheDocumentsFolderIsUnderHome) {
  // With XDG_CONFIG_HOME unset, the config folder defaults to HOME/.config.
  auto env = fakeEnv({{"HOME", "/home/bidder"}});
  EXPECT_EQ(quenby::shellFolder("Personal", env), "/home/bidder/Documents");
  EXPECT_EQ(quenby::shellFolder("AppData", env), "/home/bidder/.config");
}

}  // namespace
