/*
 * Keeps the browser's variables in the process environment and remembers, under one mutex, what
 * each name held before its first change here, so started programs can be given the earlier
 * environment. setLocked records that earlier value and then calls setenv. setChromiumFlag
 * rebuilds the flag list as space-separated words. environmentForStartedPrograms copies environ,
 * drops each remembered name, and adds back those that had a value.
 */
#include "platform/browser_environment.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

extern char** environ;

namespace quenby {

namespace {

// One lock for every read and write of the environment in this file, since getenv and setenv
// racing on several threads is undefined.
std::mutex& environmentMutex() {
  static std::mutex m;
  return m;
}

// The browser's variables by name, with their values before the client first set them
// (nullopt: unset then).
std::map<std::string, std::optional<std::string>, std::less<>>& earlierValues() {
  static std::map<std::string, std::optional<std::string>, std::less<>> values;
  return values;
}

std::optional<std::string> current(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void setLocked(std::string_view name, const std::string& value) {
  const std::string key(name);
  // try_emplace keeps the first recorded value, so a name set twice still goes back to its value
  // from before the client's first change.
  earlierValues().try_emplace(key, current(key));
  setenv(key.c_str(), value.c_str(), 1);
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view word) {
  for (const auto& w : list)
    if (w == word) return true;
  return false;
}

}  // namespace

void setBrowserVariable(std::string_view name, const std::string& value) {
  std::lock_guard lock(environmentMutex());
  setLocked(name, value);
}

std::string chromiumFlags() {
  std::lock_guard lock(environmentMutex());
  return current(std::string(kChromiumFlagsVariable)).value_or("");
}

void setChromiumFlag(std::string_view flag, bool on) {
  std::lock_guard lock(environmentMutex());
  const std::string key(kChromiumFlagsVariable);
  std::vector<std::string> flags = words(current(key).value_or(""));
  // Nothing to do when the flag is already as wanted, so turning on a listed flag adds no
  // duplicate.
  if (on == contains(flags, flag)) return;
  if (on) {
    flags.emplace_back(flag);
  } else {
    auto earlier = earlierValues().find(key);
    // A name never changed here has its current value as its earlier one.
    const std::optional<std::string> before = earlier == earlierValues().end() ? current(key) : earlier->second;
    if (before && contains(words(*before), flag)) return;  // the user's own
    std::erase(flags, std::string(flag));
  }
  std::string joined;
  // Joined by single spaces: "a" and "b" give "a b". An empty list still sets the variable, to "".
  for (const auto& f : flags) joined += (joined.empty() ? "" : " ") + f;
  setLocked(key, joined);
}

std::vector<std::string> environmentForStartedPrograms() {
  std::lock_guard lock(environmentMutex());
  std::vector<std::string> out;
  const auto& earlier = earlierValues();
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    // Remembered names are left out here and added below with their earlier value, or not at all
    // when they had none.
    if (earlier.find(name) == earlier.end()) out.emplace_back(entry);
  }
  for (const auto& [name, value] : earlier)
    if (value) out.push_back(name + "=" + *value);
  return out;
}

}  // namespace quenby
