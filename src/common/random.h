#pragma once
// Random values from the operating system's secure source (getrandom).
#include <cstddef>
#include <string>

namespace common {

// Fills buf with n random bytes; throws std::runtime_error when the source fails.
void secureRandomBytes(void* buf, size_t n);
// Uniform integer in [0, bound) without modulo bias; bound > 0.
unsigned secureRandomBelow(unsigned bound);
// "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}", upper-case, version 4.
std::string newGuid();

}  // namespace common
