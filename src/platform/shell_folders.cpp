/*
 * Answers a shell-folder name starting from the home folder, taken from $HOME or, when that is
 * empty, from the password entry of the effective user. AppData, Local AppData and Cache come from
 * the XDG base variables, defaulting to subfolders of home. The user folders in kUserDirs come
 * from user-dirs.dirs under the config home, falling back to a fixed subfolder of home. Every
 * failure collapses to an empty string.
 */
#include "platform/shell_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace quenby {

namespace {

// Maps a shell-folder name to its user-dirs.dirs key and to the home subfolder used when that key
// gives nothing.
struct UserDir {
  std::string_view shellName, xdgKey, fallback;
};

// Fallbacks are the folders xdg-user-dirs creates when nothing else is set.
constexpr UserDir kUserDirs[] = {
    {"Personal", "XDG_DOCUMENTS_DIR", "Documents"},
    {"Desktop", "XDG_DESKTOP_DIR", "Desktop"},
    {"My Pictures", "XDG_PICTURES_DIR", "Pictures"},
    {"My Music", "XDG_MUSIC_DIR", "Music"},
    {"My Video", "XDG_VIDEOS_DIR", "Videos"},
    {"Templates", "XDG_TEMPLATES_DIR", "Templates"},
    {"{374DE290-123F-4565-9164-39C4925E467B}", "XDG_DOWNLOAD_DIR", "Downloads"},
};

std::string stripSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string baseDir(const EnvironmentReader& env, const char* var, const std::string& home, const char* rel) {
  std::string v = env(var);
  // For example, with XDG_CONFIG_HOME unset and HOME=/home/a this gives "/home/a/.config".
  if (!v.empty() && v[0] == '/') return stripSlash(v);  // relative values are to be ignored
  return home.empty() ? std::string() : home + "/" + rel;
}

// The value of KEY in user-dirs.dirs: KEY="$HOME/Documents" or KEY="/absolute".
std::string userDir(const std::string& configHome, std::string_view key, const std::string& home) {
  std::ifstream in(configHome + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    // The key must start the line, after blanks, and be followed directly by '=', so a longer key
    // that merely begins with it is skipped.
    if (line.compare(i, key.size(), key) != 0 || line.size() <= i + key.size() || line[i + key.size()] != '=') continue;
    std::string v = line.substr(i + key.size() + 1);
    // Only the first matching line counts. An unquoted or unterminated value gives an empty answer
    // rather than a search of later lines.
    if (v.size() < 2 || v.front() != '"') return {};
    size_t close = v.find('"', 1);
    if (close == std::string::npos) return {};
    v = v.substr(1, close - 1);
    std::string path;
    if (v.rfind("$HOME", 0) == 0) {
      if (home.empty()) return {};
      // "$HOME/Documents" with home "/home/a" becomes "/home/a/Documents".
      path = home + v.substr(5);
    } else if (!v.empty() && v[0] == '/') {
      path = v;
    } else {
      return {};
    }
    return stripSlash(path);
  }
  return {};
}

}  // namespace

EnvironmentReader processEnvironment() {
  return [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
}

std::string shellFolder(std::string_view name, const EnvironmentReader& env) {
  // Any exception is swallowed so the function never throws. An unknown name falls past the loop
  // to the empty result.
  try {
    std::string home = stripSlash(env("HOME"));
    if (home.empty()) {
      // The buffer holds the password entry's strings. If it is too small, getpwuid_r fails and
      // home stays empty.
      std::vector<char> buf(16384);
      passwd pw{};
      passwd* result = nullptr;
      if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        home = stripSlash(result->pw_dir);
    }
    std::string configHome = baseDir(env, "XDG_CONFIG_HOME", home, ".config");
    if (name == "AppData") return configHome;
    if (name == "Local AppData") return baseDir(env, "XDG_DATA_HOME", home, ".local/share");
    if (name == "Cache") return baseDir(env, "XDG_CACHE_HOME", home, ".cache");
    for (const UserDir& d : kUserDirs) {
      if (d.shellName != name) continue;
      // Without a config home, user-dirs.dirs is not read and the home subfolder is used directly.
      std::string v = configHome.empty() ? std::string() : userDir(configHome, d.xdgKey, home);
      if (!v.empty()) return v;
      return home.empty() ? std::string() : home + "/" + std::string(d.fallback);
    }
  } catch (...) {
  }
  return {};
}

}  // namespace quenby
