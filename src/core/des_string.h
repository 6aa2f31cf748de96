#pragma once
// DES-ECB with PKCS#5 padding over a text, hexadecimal out: protects "bizData" of the request
// envelope and the certificate login's key serial number. Encryption only.
#include <cstdint>
#include <string>
#include <string_view>

namespace quenby {

// Round keys for DesCryptBlock. The table is per thread, so concurrent callers do not meet.
void DesMakeSubkeys(const uint8_t key[8]);
// mode 0 encrypts, 1 decrypts, with the keys of the last DesMakeSubkeys on this thread.
void DesCryptBlock(int mode, uint8_t block[8]);

// Ciphertext bytes, 8 per block. The key is the first 8 bytes of keyText, zero-filled when
// shorter. Throws std::invalid_argument "Error: the last char is NULL char." when the text
// ends in a zero byte.
std::string DesEncryptString(std::string_view text, std::string_view keyText);
// The same as upper-case hexadecimal, 16 digits per block.
std::string DesEncryptStringHex(std::string_view text, std::string_view keyText);

}  // namespace quenby
