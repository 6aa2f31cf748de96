// Archives on disk as the encryption step unpacks them: a plain archive extracted into a
// folder, and a split set (the input cut into parts by its first byte) read back through the
// volume reader. Names never leave the folder, and nothing is written beyond what the
// archive's own bytes allow.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/zip_file.h"
#include "fuzz_files.h"
#include "workspace/encryption/volume_zip.h"

namespace fs = std::filesystem;

namespace {

// Everything written lies under the folder and adds up to a bounded size.
void CheckOutput(const fs::path& folder, size_t inputSize) {
  std::error_code ec;
  uintmax_t total = 0;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink()) __builtin_trap();
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  }
  if (total > uintmax_t(inputSize) * 1100 + (1 << 20)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzzfiles::Clear();
  const fs::path folder = fuzzfiles::Folder();
  try {
    quenby::TZipFile::ExtractZipFile(fuzzfiles::Write("plain.zip", bytes).string(), (folder / "plain").string());
  } catch (const std::exception&) {
  }
  CheckOutput(folder / "plain", size);

  // A split set: up to three parts, cut where the first byte says.
  if (size > 1) {
    const std::string_view rest = bytes.substr(1);
    const size_t cut = rest.size() * (static_cast<unsigned char>(bytes[0]) & 0x7F) / 128;
    if (bytes[0] & 0x80) {
      fuzzfiles::Write("set.zip.z01", rest.substr(0, cut / 2));
      fuzzfiles::Write("set.zip.z02", rest.substr(cut / 2, cut - cut / 2));
    } else {
      fuzzfiles::Write("set.zip.z01", rest.substr(0, cut));
    }
    fuzzfiles::Write("set.zip", rest.substr(cut));
    std::string error;
    (void)quenby::ZipFolderInVolumes(true, 64 * 1024, (folder / "set.zip").string(), {}, (folder / "set").string(),
                                     &error);
    CheckOutput(folder / "set", size);
  }
  return 0;
}
