/*
 * Defines the single DM instance and the mutex that guards copying and resetting it.
 */
#include "core/dm.h"

namespace quenby {

TDM DM;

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
}

}  // namespace quenby
