#pragma once
// The frames' part of the key-information file "keyinfo.ini": CP936 text, lines ended by
// CR LF, written afresh, the last line "}" so that the pipeline can drop the closing brace
// and append its "files" member. Values placed between quotes are escaped as JSON strings, so
// that a quote or a backslash in a certificate name cannot break the file.
#include <filesystem>
#include <functional>
#include <string>

namespace quenby {

// Text layout (BJCA and FJCA frames).
struct KeyInfoTextLayout {
  std::string certificateName;
  std::string keyMediumNo;
  std::string clientNo;
  std::string encryptedTime;  // "yyyy年mm月dd日 hh时nn分ss秒"
  std::string bidForId;
};

// JSON layout (KT and HRPT frames).
struct KeyInfoJsonLayout {
  std::string bidForId;
  std::string cpuid;
  std::string mac;
  std::string allMac;
  std::string hardwareInfo = "{}";  // JSON text, inserted as it is
  std::string caVersion;            // certificate client's version; empty for KT
  std::string clientNo;
  std::string decryptionType;  // "ca" or "app"
  std::string keySn;
  std::string keyIdent;
  std::string userName;
  std::string machineInfo;  // JSON text, inserted as it is
  std::string machineSignID;
};

std::string keyInfoText(const KeyInfoTextLayout& v);  // UTF-8, CR LF lines
std::string keyInfoJson(const KeyInfoJsonLayout& v);
// Both write the text in CP936 to a temporary name beside the file and rename it.
void writeKeyInfoFile(const std::filesystem::path& file, const KeyInfoTextLayout& v);
void writeKeyInfoFile(const std::filesystem::path& file, const KeyInfoJsonLayout& v);

// Machine information from the hardware data, the client number and the certificate client's
// version.
using MachineInfoSource = std::function<std::string(const std::string& hardwareData, const std::string& clientNo,
                                                    const std::string& caVersion)>;

// The machine's part of the JSON layout, alike for the KT and HRPT frames, then the file
// written: the first adapter's address the frame found (common::UserMessage when empty), the
// processor id it read, every adapter, the client number from the program folder, the machine
// information (the fingerprint routine when machineInfo is empty) and its signature. Touches no
// global state: the frame keeps the address and processor id for the wrap step's check.
void writeKeyInfoWithMachine(const std::filesystem::path& file, KeyInfoJsonLayout& v, const std::string& mac,
                             const std::string& cpuid, const std::filesystem::path& programFolder,
                             const std::function<std::string()>& allMacs, const MachineInfoSource& machineInfo);

// Md5Hex16 of "{"machineInfo":" + machineInfo + "}" in eight pairs joined by "-".
std::string machineSignature(const std::string& machineInfo);

// The local time now as the text layout writes it: "yyyy年mm月dd日 hh时nn分ss秒".
std::string keyInfoTime();

// The client number: first line of "random.ini" in the program folder. Throws
// std::runtime_error when the file cannot be read.
std::string readClientNumber(const std::filesystem::path& programFolder);

// A value as it goes between the quotes of a JSON string: '"', '\' and control characters
// escaped, everything else (the slash included) as it stands.
std::string keyInfoEscape(const std::string& value);

}  // namespace quenby
