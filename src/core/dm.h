#pragma once
// The data module. One instance, quenby::DM; every module reads and writes its fields directly.
// The log is common/logger.h's; who is logged in is the program's Session, what the server
// allows its ServerPolicy, the open package the program's OpenPackage, the program's folders
// its ProgramPaths.
//
// Threads: the main thread owns DM. Code on other threads (the page server's workers) copies
// what it needs with DMSnapshot(); main-thread code that changes fields those workers read
// holds dmMutex() while it writes.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace quenby {

class TDM {
 public:
};

extern TDM DM;

std::mutex& dmMutex();
// A copy of DM taken under dmMutex().
TDM DMSnapshot();
// Back to the state before creation (tests; shut-down).
void resetDM();

}  // namespace quenby
