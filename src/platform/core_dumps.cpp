/*
 * Turns off core files and the dumpable flag, trying the second even when the first fails.
 */
#include "platform/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace quenby {

bool disableCoreDumps() {
  rlimit none{0, 0};
  bool ok = setrlimit(RLIMIT_CORE, &none) == 0;
  ok = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
  return ok;
}

}  // namespace quenby
