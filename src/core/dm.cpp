#include "core/dm.h"

namespace quenby {

TDM DM;
std::string gServerVersion;
float gServerVersionNo = 0;
std::string gDecryptDir;

std::mutex& dmMutex() {
  static std::mutex m;
  return m;
}

TDM DMSnapshot() {
  std::lock_guard lock(dmMutex());
  return DM;
}

void resetDM() {
  std::lock_guard lock(dmMutex());
  DM = TDM{};
  gServerVersion.clear();
  gServerVersionNo = 0;
  gDecryptDir.clear();
}

}  // namespace quenby
