/*
 * Builds the key-information file in its two layouts and writes it in CP936. keyInfoText and
 * keyInfoJson assemble the UTF-8 text by hand and pass each quoted value through keyInfoEscape,
 * while hardwareInfo and machineInfo go in as raw JSON text. writeKeyInfoWithMachine fills the
 * machine fields of the JSON layout in a fixed order: address check, all addresses, client number,
 * machine information, then its signature. Only after all of these does it write, so a failure at
 * any step writes nothing.
 */
#include "signing/key_info_file.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "common/datetime.h"
#include "common/md5.h"
#include "common/text.h"
#include "common/user_message.h"
#include "common/version.h"
#include "core/fingerprint.h"
#include "platform/atomic_file.h"

namespace quenby {

std::string keyInfoEscape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

namespace {
std::string q(const std::string& v) { return "\"" + keyInfoEscape(v) + "\""; }
}  // namespace

std::string keyInfoText(const KeyInfoTextLayout& v) {
  const char* nl = "\r\n";
  std::string s;
  s += std::string("{") + nl;
  s += std::string("\"证书CN项\":") + nl;
  s += q(v.certificateName) + "," + nl;
  s += std::string("\"KEY介质号\":") + nl;
  s += q(v.keyMediumNo) + "," + nl;
  s += std::string("\"客户端随机号\":") + nl;
  s += q(v.clientNo) + "," + nl;
  s += std::string("\"加密时间\":") + nl;
  s += q(v.encryptedTime) + "," + nl;
  s += std::string("\"remark\":") + nl;
  // The remark is a fixed value and is not taken from the layout.
  s += std::string("\"v1.0_27\",") + nl;
  s += std::string("\"bidforId\":") + nl;
  // bidforId is the last member, so it takes no trailing comma.
  s += q(v.bidForId) + nl;
  s += std::string("}") + nl;
  return s;
}

std::string keyInfoJson(const KeyInfoJsonLayout& v) {
  const char* nl = "\r\n";
  std::string s;
  s += std::string("{") + nl;
  s += std::string("\"bidforId\":") + nl;
  s += q(v.bidForId) + "," + nl;
  s += std::string("\"version\":") + nl;
  s += std::string("\"1\",") + nl;
  s += "\"machine\":{\"cpuid\":" + q(v.cpuid) + ",\"mac\":" + q(v.mac) + ",\"allmac\":" + q(v.allMac) +
       ",\"hardwareInfo\":" + (v.hardwareInfo.empty() ? std::string("{}") : v.hardwareInfo) + "}," + nl;
  s += "\"client\":{\"clientVersion\":\"v" QUENBY_VERSION_MAJOR_MINOR "_" QUENBY_VERSION_SHORT
       "\",\"iSignatureVersion\":" +
       q(v.caVersion) + ",\"clientNo\":" + q(v.clientNo) + "}," + nl;
  s += "\"key\":{\"decryptionType\":" + q(v.decryptionType) + ",\"kenSn\":" + q(v.keySn) +
       ",\"keyIdent\":" + q(v.keyIdent) + ",\"userName\":" + q(v.userName) + "}" + nl;
  // machineInfo goes in unquoted and unescaped, so it must already be JSON text.
  s += ",\"machineInfo\":" + v.machineInfo + nl;
  s += ",\"machineSignID\":" + q(v.machineSignID) + nl;
  s += std::string("}") + nl;
  return s;
}

void writeKeyInfoFile(const std::filesystem::path& file, const KeyInfoTextLayout& v) {
  writeFileAtomically(file, common::utf8ToAnsi(keyInfoText(v)));
}

void writeKeyInfoFile(const std::filesystem::path& file, const KeyInfoJsonLayout& v) {
  writeFileAtomically(file, common::utf8ToAnsi(keyInfoJson(v)));
}

std::string machineSignature(const std::string& machineInfo) {
  // For example, a hash of 0123456789abcdef is written as 01-23-45-67-89-ab-cd-ef. The wrapping
  // object is part of the hashed text, so changing it changes every signature.
  std::string h = common::Md5Hex16("{\"machineInfo\":" + machineInfo + "}");
  std::string out;
  for (size_t i = 0; i < h.size(); i += 2) {
    if (i) out += '-';
    out += h.substr(i, 2);
  }
  return out;
}

std::string keyInfoTime() { return common::formatChinese(common::localNow()); }

std::string readClientNumber(const std::filesystem::path& programFolder) {
  std::filesystem::path file = programFolder / "random.ini";
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("无法打开文件 " + file.string());
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return common::ansiToUtf8(line);
}

void writeKeyInfoWithMachine(const std::filesystem::path& file, KeyInfoJsonLayout& v, const std::string& mac,
                             const std::string& cpuid, const std::filesystem::path& programFolder,
                             const std::function<std::string()>& allMacs, const MachineInfoSource& machineInfo) {
  // The address is checked before anything is read or written, so a missing address leaves the
  // file as it was.
  if (mac.empty()) throw common::UserMessage("无法获取到本地MAC信息，请更换电脑！");
  v.cpuid = cpuid;
  v.mac = mac;
  v.allMac = allMacs();
  // The client number and caVersion must be in place before the machine information is built from
  // them, and the signature can only be made after that.
  v.clientNo = readClientNumber(programFolder);
  v.machineInfo = machineInfo ? machineInfo(v.hardwareInfo, v.clientNo, v.caVersion)
                              : getMachineInfo(v.hardwareInfo, v.clientNo, v.caVersion);
  v.machineSignID = machineSignature(v.machineInfo);
  writeKeyInfoFile(file, v);
}

}  // namespace quenby
