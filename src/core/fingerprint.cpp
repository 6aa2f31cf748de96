/*
 * Builds the machine fingerprint texts from a MachineInfoProvider. Each leaf reader wraps one
 * provider query in readOr, so a failed query becomes a fixed failure text instead of an
 * exception. GetAdapterList reshapes the provider's adapters into TAdapterInfo records.
 * getHardwareInfo combines all of these into one JSON reply with a status code. getMachineInfo
 * parses that reply's "data" text and regroups it with the client number and version, sending the
 * adapter list through newNif.
 */
#include "core/fingerprint.h"

#include <algorithm>
#include <stdexcept>

#include "common/ascii.h"
#include "common/logger.h"

namespace quenby {

namespace {

// The text between the first "A: " and the first " M: ", and the first entry's mask.
void cutAddress(const std::string& listText, std::string& address, std::string& mask) {
  address.clear();
  mask.clear();
  size_t a = listText.find("A: ");
  size_t m = listText.find(" M: ");
  if (a != std::string::npos && m != std::string::npos && m >= a + 3) address = listText.substr(a + 3, m - a - 3);
  if (m != std::string::npos) {
    size_t end = listText.find('\r', m);
    mask = listText.substr(m + 4, end == std::string::npos ? std::string::npos : end - m - 4);
  }
}

}  // namespace

const MachineInfoProvider& systemMachineInfo() {
  // One function-local instance is built on the first call and shared by every default argument
  // afterwards.
  static const SystemMachineInfo info;
  return info;
}

// Each byte becomes two upper-case hex digits, joined by "-": {0x0A, 0x1B} gives "0A-1B", and zero
// bytes give an empty string.
std::string BytesToMacText(const unsigned char* bytes, size_t count) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += '-';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string IpAddrListText(const std::vector<NetworkAdapter::Address>& list) {
  std::string out;
  for (const auto& a : list) out += "A: " + a.address + " M: " + a.mask + "\r";
  return out;
}

std::vector<TAdapterInfo> GetAdapterList(const MachineInfoProvider& info) {
  std::vector<TAdapterInfo> out;
  int index = 0;
  for (const NetworkAdapter& n : info.adapters()) {
    TAdapterInfo a;
    a.Index = ++index;
    a.AdapterName = n.description;
    std::vector<NetworkAdapter::Address> ips = n.ipv4;
    if (ips.empty()) ips.push_back({"0.0.0.0", "0.0.0.0"});
    // The list is rendered to text and cut back, so only the first address and its mask survive.
    cutAddress(IpAddrListText(ips), a.IPAddress, a.Subnetmask);
    a.Gateway = n.gateway.empty() ? "0.0.0.0" : n.gateway;
    a.MacAddress = BytesToMacText(n.hardwareAddress.data(), n.hardwareAddress.size());
    a.DHCP = n.dhcp;
    a.DHCPServer = n.dhcpServer;
    out.push_back(std::move(a));
  }
  return out;
}

namespace {

// A leaf reader gives its failure text, never an exception: a source that cannot be read
// (or throws while read) is the same failed query.
std::string readOr(const std::function<std::optional<std::string>()>& read, const char* failure) {
  try {
    auto v = read();
    // An empty answer also counts as a failure, so callers only ever see a real value or the
    // failure text.
    return v && !v->empty() ? *v : failure;
  } catch (...) {
    return failure;
  }
}

}  // namespace

std::string getComputerName(const MachineInfoProvider& info) {
  return readOr([&] { return info.computerName(); }, "error");
}

std::string getUserName(const MachineInfoProvider& info) {
  return readOr([&] { return info.userName(); }, "error");
}

std::string getOSVersion(const MachineInfoProvider& info) {
  return readOr([&] { return info.osVersion(); }, "error");
}

std::string getWmiValue(std::string_view className, std::string_view property, const MachineInfoProvider& info) {
  // Only this one class and property pair is answered; any other pair gets "Error" without asking
  // the provider.
  if (className != "Processor" || property != "ProcessorId") return "Error";
  return readOr([&] { return info.processorId(); }, "Error");
}

std::string getDiskSerial(int index, const MachineInfoProvider& info) {
  return readOr([&] { return info.diskSerial(index); }, "Error");
}

std::string getHardwareInfo(const MachineInfoProvider& info, const FingerprintLog& logSink) {
  // A throwing sink is swallowed, so logging cannot break the promise that this function never
  // raises.
  auto log = [&](const std::string& text) {
    try {
      if (logSink)
        logSink(text);
      else
        common::programLog(text);
    } catch (...) {
    }
  };
  common::Json result = common::Json::object();
  try {
    result.set("code", "0000");
    const std::string os = getOSVersion(info);
    if (os == "error") log("error:读取操作系统版本失败");
    result.setPath("data.OSver", os);
    const std::string cpu = getWmiValue("Processor", "ProcessorId", info);
    if (cpu == "Error") log("error:读取处理器标识失败");
    result.setPath("data.cpuid", cpu);
    result.setPath("data.nif", common::Json::array());

    for (const TAdapterInfo& a : GetAdapterList(info)) {
      common::Json n = common::Json::object();
      n.set("ip", a.IPAddress);
      n.set("mac", a.MacAddress);
      n.set("name", a.AdapterName);
      result.find("data.nif")->push(std::move(n));
    }
    const std::string user = getUserName(info), computer = getComputerName(info);
    if (user == "error") log("error:读取用户名失败");
    if (computer == "error") log("error:读取计算机名失败");
    result.setPath("data.username", user + "|" + computer);

    const std::string serial = getDiskSerial(0, info);
    // This check comes before the adapter count, so a missing disk serial (code 1002) wins over an
    // empty adapter list (1001). In that case the reply has no serialnumber member.
    if (serial.empty() || serial == "Error") {
      result.set("code", "1002");
      result.set("msg", "磁盘信息读取失败！");
      log("error:磁盘信息读取失败！没有读到第一块磁盘的序列号");
      return result.dump();
    }
    result.setPath("data.serialnumber", serial);
    result.set("msg", "successful");
    if (result.find("data.nif")->size() == 0) {
      result.set("code", "1001");
      result.set("msg", "网卡信息读取失败！");
      log("error:网卡信息读取失败！");
    }
    return result.dump();
  } catch (const std::exception& e) {
    // Whatever members were set before the exception stay in the reply; only code and msg are
    // overwritten.
    result.set("code", "1000");
    result.set("msg", "硬件信息读取失败！");
    log(std::string("error:硬件信息读取失败！") + e.what());
    return result.dump();
  }
}

common::Json newNif(const common::Json& nif) {
  struct TNifRecord {
    std::string ip, mac, name, status;
  };
  std::vector<TNifRecord> records;
  // MACs are upper-cased before sorting, so "0a-..." and "0A-..." sort and print alike.
  for (const common::Json& e : nif.items())
    records.push_back({e.text("ip"), common::asciiUpper(e.text("mac")), e.text("name"), e.text("status")});
  // The comparison is plain byte order, and stable_sort keeps equal MACs in their input order;
  // only mac and name reach the output.
  std::stable_sort(records.begin(), records.end(),
                   [](const TNifRecord& a, const TNifRecord& b) { return a.mac < b.mac; });
  common::Json out = common::Json::array();
  for (const TNifRecord& r : records) {
    common::Json o = common::Json::object();
    o.set("mac", r.mac);
    o.set("name", r.name);
    out.push(std::move(o));
  }
  return out;
}

std::string getMachineInfo(std::string_view hardwareData, std::string_view clientNo, std::string_view caVersion) {
  const common::Json hw = common::Json::parse(hardwareData);
  common::Json out = common::Json::object();
  out.setPath("softwareInfo.OSver", hw.text("OSver"));
  out.setPath("softwareInfo.username", hw.text("username"));
  out.setPath("softwareInfo.clientNo", std::string(clientNo));
  out.setPath("softwareInfo.caVersion", std::string(caVersion));
  out.setPath("hardwareInfo.cpuid", hw.text("cpuid"));
  out.setPath("hardwareInfo.serialnumber", hw.text("serialnumber"));
  const common::Json* nif = hw.find("nif");
  // A missing or non-array "nif" yields an empty array rather than an error.
  out.setPath("hardwareInfo.nif", newNif(nif && nif->isArray() ? *nif : common::Json::array()));
  return out.dump();
}

}  // namespace quenby
