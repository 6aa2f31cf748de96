#pragma once
// Clearing secrets (file keys, PINs) from memory once they are no longer needed, in a way the
// optimiser may not drop as a dead store.
#include <string.h>

#include <string>

namespace quenby {

inline void wipeSecret(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

// Wipes the string when the scope ends, whichever way it ends.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& s) : s_(s) {}
  ~WipeOnExit() { wipeSecret(s_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& s_;
};

}  // namespace quenby
