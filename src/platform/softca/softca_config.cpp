/*
 * Reads "softca.ini" from the program folder, lets the two environment variables override its
 * values, and returns nothing when no key store results.
 */
#include "platform/softca/softca_config.h"

#include <cstdlib>
#include <fstream>

namespace quenby::softca {

namespace {

std::string trim(std::string s) {
  s.erase(0, s.find_first_not_of(" \t\r\n"));
  s.erase(s.find_last_not_of(" \t\r\n") + 1);
  return s;
}

}  // namespace

std::optional<SoftCaConfig> loadSoftCaConfig(const std::filesystem::path& programFolder) {
  SoftCaConfig c;
  std::ifstream in(programFolder / "softca.ini");
  std::string line;
  while (in && std::getline(in, line)) {
    // A '#' anywhere cuts off the rest of the line. Lines without '=' and unknown keys are
    // skipped, and a later line for the same key overrides an earlier one.
    line = trim(line.substr(0, line.find('#')));
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (key == "keystore")
      c.keyStore = value;
    else if (key == "cloud")
      c.cloudUrl = value;
  }
  // Only a set, non-empty variable wins over the file.
  if (const char* v = std::getenv("QUENBY_SOFTCA_KEYSTORE"); v && *v) c.keyStore = v;
  if (const char* v = std::getenv("QUENBY_SOFTCA_CLOUD"); v && *v) c.cloudUrl = v;
  if (c.keyStore.empty()) return std::nullopt;
  // "keys" becomes programFolder/keys, so the result does not depend on the working directory.
  if (c.keyStore.is_relative()) c.keyStore = programFolder / c.keyStore;
  while (!c.cloudUrl.empty() && c.cloudUrl.back() == '/') c.cloudUrl.pop_back();
  return c;
}

}  // namespace quenby::softca
