#pragma once
// The simulator's own codecs, on OpenSSL and iconv only, so that it checks the client's
// envelope independently of the client's code.
#include <optional>
#include <string>
#include <string_view>

namespace sim {

std::string md5Hex(std::string_view bytes);  // 32 lower-case hex digits
std::string hexEncodeUpper(std::string_view bytes);
std::optional<std::string> hexDecode(std::string_view hex);  // nullopt on odd length or a non-hex digit

// Single DES, ECB, PKCS#5 padding, 8-byte key.
std::string desEcbEncrypt(std::string_view plain, std::string_view key8);
// nullopt when the length is not whole blocks or the padding is wrong.
std::optional<std::string> desEcbDecrypt(std::string_view cipher, std::string_view key8);

std::string base64Encode(std::string_view bytes);                // one line, padded
std::optional<std::string> base64Decode(std::string_view text);  // strict: no blanks or line breaks

std::optional<std::string> cp936ToUtf8(std::string_view bytes);
std::optional<std::string> utf8ToCp936(std::string_view text);

}  // namespace sim
