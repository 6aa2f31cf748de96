/*
 * Logs each import step as it is reached, naming the stored copy; the last step is worded with the
 * text given at construction.
 */
#include "workspace/package/import_steps.h"

#include "common/logger.h"

namespace quenby {

void ImportStepLog::reached(ImportStep step, const std::string& storedName) {
  const std::string what = step == ImportStep::CopyMade      ? "copy made in its staging folder"
                           : step == ImportStep::CopyStamped ? "copy stamped"
                                                             : listed_ + "; the copy comes into place";
  common::programLog("info:import of " + storedName + ": " + what);
}

}  // namespace quenby
