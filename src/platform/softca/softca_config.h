#pragma once
// Where the software CA finds its key store and its cloud signing service. Read from the
// environment (QUENBY_SOFTCA_KEYSTORE, QUENBY_SOFTCA_CLOUD), else from "softca.ini" in the
// program folder: lines "keystore=<folder>" and "cloud=<base URL>", '#' starts a comment,
// a relative key-store folder is taken from the program folder. Without a key store the CA
// counts as not installed.
#include <filesystem>
#include <optional>
#include <string>

namespace quenby::softca {

struct SoftCaConfig {
  std::filesystem::path keyStore;
  std::string cloudUrl;  // e.g. "http://127.0.0.1:8080/cloudsign"; empty: no phone service
};

std::optional<SoftCaConfig> loadSoftCaConfig(const std::filesystem::path& programFolder);

}  // namespace quenby::softca
