#pragma once
// Whole-file DES for the bid encryption: single DES in CBC mode, the 8 key bytes also being
// the first chaining value, PKCS#5 padding, no header. Files stream through in 80 MiB chunks
// with the chaining carried across, so memory stays bounded whatever the size.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string_view>

namespace quenby {

// Progress as (aValue, aMaxValue); aMaxValue is always 100. May be empty.
using TonProgressEvent = std::function<void(int aValue, int aMaxValue)>;

inline constexpr uint64_t kDesChunkSize = 80ull * 1024 * 1024;

// Key (and first chaining value): the first 8 bytes of the key text, zero-filled.
void DesFileKey(std::string_view keyText, uint8_t key[8]);

// The whole source (from its start) into the destination (at its current position).
// Return true; stream errors raise std::runtime_error. Decryption also raises for a source
// shorter than one block.
bool DesEncryptStream(std::istream& source, std::ostream& destination, std::string_view keyText,
                      const TonProgressEvent& onProgress = {});
bool DesDecryptStream(std::istream& source, std::ostream& destination, std::string_view keyText,
                      const TonProgressEvent& onProgress = {});

// A source that cannot be opened or a destination that cannot be created raises
// std::system_error, and so does a full disk (isDiskFull) while writing. Any other failure
// (read or write error, a source shorter than one block for decryption) gives false. Either
// way the destination stays as it was: the output goes to a temporary file beside it, renamed
// over it only when complete.
bool DesEncryptFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                    std::string_view keyText, const TonProgressEvent& onProgress = {});
bool DesDecryptFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                    std::string_view keyText, const TonProgressEvent& onProgress = {});

}  // namespace quenby
