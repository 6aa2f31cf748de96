/*
 * Supplies the values and names the key-information writers join into their files: a check that
 * refuses any character which would need JSON escaping, the volume suffixes, the hash of the bid
 * id, and a file hash that throws rather than return an empty digest.
 */
#include "workspace/encryption/key_info_pieces.h"

#include <filesystem>

#include "common/md5.h"
#include "common/text.h"
#include "common/user_message.h"

namespace quenby {

const std::string& RawValue(const std::string& value, const char* what) {
  for (char ch : value) {
    // The unsigned copy catches bytes below 0x20, while bytes from 0x80 up, as in UTF-8 Chinese
    // text, pass.
    unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\' || c < 0x20)
      throw UnsafeValueError(std::string(what) + "“" + value + "”含有双引号、反斜杠或控制字符，不能写入投标文件！");
  }
  return value;
}

// Example: i = 3 gives ".z03" and i = 12 gives ".z12".
std::string VolumeSuffix(int i) { return (i < 10 ? ".z0" : ".z") + std::to_string(i); }

std::string EncryptedVolumeSuffix(int i) { return (i < 10 ? ".0" : ".") + std::to_string(i); }

std::string BidForIdHash(const std::string& bidForId, bool backup) {
  return common::Md5DigestToHex(common::Md5OfAnsiString(common::utf8ToAnsi(bidForId + (backup ? "10" : "20"))));
}

std::string FileHash(const std::string& path) {
  std::string h = common::GetFileHashMD5(path);
  if (h.empty()) throw common::UserMessage("无法读取文件：" + path);
  return h;
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace quenby
