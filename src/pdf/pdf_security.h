#pragma once
// The standard security handler's primitives: RC4 and the key derivation of revisions 2
// (40-bit key) and 3 (128-bit key). Byte strings are std::string. The document applies them
// (EncryptString and friends in pdf_document.h).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace folioset {

// The RC4 stream cipher; a fresh state for every string or stream.
class TPDFRC4 {
 public:
  // A key of 1 to 256 bytes; other lengths raise std::runtime_error "RC4: Invalid key length".
  explicit TPDFRC4(std::string_view key);
  // Encrypts (or decrypts) count bytes; source and destination may be the same.
  void Crypt(const void* source, void* destination, size_t count);

 private:
  uint8_t s_[256];
  uint8_t i_ = 0, j_ = 0;
};

// The data RC4-crypted under the key, in place.
void RC4Crypt(std::string_view key, std::string& data);

// The first 32 bytes of the password, completed with the standard padding string.
std::string PadPassword(std::string_view password);

// Key bytes: 5 for a 40-bit key (revision 2), 16 for a 128-bit key (revision 3).
// The 32-byte /O value.
std::string ComputeOwnerValue(std::string_view ownerPassword, std::string_view userPassword,
                              int keyBytes);
// The file key from the user password, /O, the permission value and the 16 bytes of the
// file identifier.
std::string ComputeEncryptionKey(std::string_view userPassword, std::string_view ownerValue,
                                 int32_t permission, std::string_view fileId, int keyBytes);
// The 32-byte /U value. At 128 bits its last 16 bytes are filler from `filler`, which gives
// one byte at a time (the default draws from the system's secure source).
std::string ComputeUserValue(std::string_view fileKey, std::string_view fileId,
                             const std::function<uint8_t()>& filler = {});
// The RC4 key of one object (generation 0).
std::string ObjectKey(std::string_view fileKey, int objectNumber);

// Hexadecimal text to bytes (odd or invalid digits raise std::runtime_error) and back
// (upper-case).
std::string HexToBytes(std::string_view hex);
std::string BytesToHex(std::string_view bytes);

}  // namespace folioset
