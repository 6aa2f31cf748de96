#pragma once
// Where the help buttons lead: the first line of "HelpUrl.txt" beside the program, set by the
// installation (the demo run points it at the simulator's help page). Only http and https
// addresses count; nullopt when the file is missing, empty or names anything else.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenby {

inline constexpr std::string_view kHelpAddressFileName = "HelpUrl.txt";
inline constexpr std::string_view kNoHelpAddress = "未配置帮助地址：请在程序目录的 HelpUrl.txt 中写入帮助页地址。";

std::optional<std::string> readHelpAddress(const std::filesystem::path& programFolder);

// What the user is told when no program on this desktop opened the help page: the address, to
// open by hand.
std::string helpPageNotOpenedMessage(const std::string& address);

}  // namespace quenby
