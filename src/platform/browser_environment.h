#pragma once
// The variables the client sets in its own environment for its embedded browser alone
// (Chromium's flags, the sandbox switch): the browser engine reads them from the process's
// environment when it starts. The programs the client starts (the help page's browser, the file
// manager, "open with", the upgrader, the maker's script) must not inherit them: a browser they
// start would ignore certificate errors too. They get the environment as it was before the
// client set anything here.
#include <string>
#include <string_view>
#include <vector>

namespace quenby {

inline constexpr std::string_view kChromiumFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

// Sets the variable for the browser; its value before the first change is kept for the
// programs the client starts.
void setBrowserVariable(std::string_view name, const std::string& value);

// Chromium's flags as the browser will read them (empty when none).
std::string chromiumFlags();
// Adds the flag to Chromium's flags, or takes it out again. A flag the environment carried
// before the client set any is the user's own and stays.
void setChromiumFlag(std::string_view flag, bool on);

// The environment for a program the client starts ("NAME=VALUE" each): the process's own, with
// every variable set through the functions above back at its earlier value, or left out where
// it had none.
std::vector<std::string> environmentForStartedPrograms();

}  // namespace quenby
