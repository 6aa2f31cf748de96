#pragma once
// The program holds file keys, PINs and private keys in memory: a crash must not write them
// to a core file, and other processes of the user must not read them through ptrace or /proc.

namespace quenby {

// Sets the core-file size limit to zero and marks the process not dumpable. False when either
// was refused (the program goes on).
bool disableCoreDumps();

}  // namespace quenby
