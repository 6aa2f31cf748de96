/*
 * Makes a uniquely named folder with mode 0700 through mkdtemp and removes its whole tree in the
 * destructor, so the folder lasts exactly as long as the object.
 */
#include "platform/private_folder.h"

#include <stdlib.h>

#include <stdexcept>
#include <vector>

#include "platform/file_system.h"

namespace quenby {

PrivateFolder::PrivateFolder(const std::string& base, const std::string& prefix) {
  std::string root = base;
  if (root.empty()) {
    const char* tmp = getenv("TMPDIR");
    root = tmp && *tmp ? tmp : "/tmp";
  }
  // mkdtemp overwrites the trailing six X characters in place, so the pattern is copied into a
  // writable, NUL-terminated buffer.
  std::string pattern = (std::filesystem::path(root) / (prefix + "XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp makes the folder with mode 0700.
  if (!mkdtemp(buf.data())) throw std::runtime_error("无法创建临时文件夹: " + root);
  path_ = buf.data();
}

PrivateFolder::~PrivateFolder() { removeTree(path_); }

}  // namespace quenby
