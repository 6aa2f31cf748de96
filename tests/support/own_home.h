#pragma once
// Every test program runs with a home of its own: before main, HOME and the XDG config, cache,
// data, state and runtime folders are pointed into a fresh temporary folder, so that nothing a test
// runs (Qt's file-dialog history in QtProject.conf, settings, caches, the programs it starts)
// writes the user's own. The folder goes when the program ends. A test program that a test
// starts keeps the environment it is given and shares the home of the program that made it.
#include <filesystem>

namespace testsupport {

// The test program's home, made before main.
const std::filesystem::path& ownHome();
// Removes the home now (a program that ends with _exit calls it first); only the process that
// made it removes it, never a forked child.
void removeOwnHome();

}  // namespace testsupport
