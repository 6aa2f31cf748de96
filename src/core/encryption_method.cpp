/*
 * Holds the run's chosen encryption method; it starts as "none chosen".
 */
#include "core/encryption_method.h"

namespace quenby {

std::string gEncryType = kEncryNone;

}  // namespace quenby
