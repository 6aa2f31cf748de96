#pragma once
// For targets whose parser reads files: a private folder for the process, and the input
// written into it under a given name.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzzfiles {

// Made at first use, removed with everything in it when the process ends.
struct PrivateFolder {
  std::filesystem::path path;
  PrivateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quenby-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) __builtin_trap();
    path = pattern;
  }
  ~PrivateFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline const std::filesystem::path& Folder() {
  static const PrivateFolder folder;
  return folder.path;
}

inline std::filesystem::path Write(std::string_view name, std::string_view bytes) {
  std::filesystem::path path = Folder() / std::string(name);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

// Empties the folder for the next input.
inline void Clear() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(Folder(), ec)) std::filesystem::remove_all(e.path(), ec);
}

}  // namespace fuzzfiles
