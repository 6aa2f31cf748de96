#pragma once
// A folder only this user can read, under the temporary folder ($TMPDIR or /tmp, or the given
// base), removed with everything in it when the object goes. For pictures such as QR codes
// that must not lie at a fixed, shared path.
#include <filesystem>
#include <string>

namespace quenby {

class PrivateFolder {
 public:
  explicit PrivateFolder(const std::string& base = {}, const std::string& prefix = "quenby-");
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quenby
