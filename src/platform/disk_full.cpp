/*
 * Recognises a full disk or an exhausted quota in an errno value, an error code, or a chain of
 * nested exceptions.
 */
#include "platform/disk_full.h"

#include <cerrno>

namespace quenby {

bool isDiskFull(int err) { return err == ENOSPC || err == EDQUOT; }

bool isDiskFull(const std::error_code& ec) {
  return (ec.category() == std::generic_category() || ec.category() == std::system_category()) &&
         isDiskFull(ec.value());
}

bool isDiskFull(const std::exception& e) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&e); system && isDiskFull(system->code()))
    return true;
  try {
    // rethrow_if_nested throws only when the exception carries a nested one, which is checked the
    // same way, so a chain of any depth is searched.
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    return isDiskFull(inner);
  } catch (...) {
  }
  return false;
}

std::string diskFullMessage(const std::filesystem::path& path) {
  return "磁盘空间不足，无法写入文件：" + path.string();
}

}  // namespace quenby
