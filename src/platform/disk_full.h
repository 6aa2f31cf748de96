#pragma once
// A write that fails for want of space on the disk (ENOSPC) or of the user's quota (EDQUOT)
// is told as such: the user can free space, where "check the path" sends them looking for a
// fault that is not there.
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace quenby {

// True for ENOSPC and EDQUOT (an errno value).
bool isDiskFull(int err);
// True when the code is one of them (system or generic category).
bool isDiskFull(const std::error_code& ec);
// True when the exception carries one of them: a std::system_error (a
// std::filesystem::filesystem_error among them), also when nested in another exception.
bool isDiskFull(const std::exception& e);

// "磁盘空间不足，无法写入文件：" followed by the path.
std::string diskFullMessage(const std::filesystem::path& path);

}  // namespace quenby
