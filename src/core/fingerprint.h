#pragma once
// The machine fingerprint of the key-information file: the hardware-info text (operating
// system, processor id, network adapters, user and computer name, first disk's serial) and
// the machine-info text that regroups it with the client number and the certificate client's
// version. Both are written through the JSON writer (sorted members, no blanks, "/" as "\/").
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "platform/machine_info.h"

namespace quenby {

struct TAdapterInfo {
  int Index = 0;            // 1, 2, ... in the order the system lists the adapters
  std::string AdapterName;  // description, up to 132 characters
  std::string IPAddress;    // first address ("0.0.0.0" when it has none)
  std::string Subnetmask;   // mask of the first address
  std::string Gateway;      // first gateway ("0.0.0.0" when none)
  std::string MacAddress;   // "0A-1B-..." upper-case
  bool DHCP = false;
  std::string DHCPServer;
};

using FingerprintLog = std::function<void(std::string_view)>;

// The provider of the running system.
const MachineInfoProvider& systemMachineInfo();

// Throws std::runtime_error when the adapter query fails (also when there is no adapter).
std::vector<TAdapterInfo> GetAdapterList(const MachineInfoProvider& info = systemMachineInfo());
std::string BytesToMacText(const unsigned char* bytes, size_t count);
// "A: " + address + " M: " + mask + CR per entry.
std::string IpAddrListText(const std::vector<NetworkAdapter::Address>& list);

// Leaf readers; each gives its failure text instead of raising.
std::string getComputerName(const MachineInfoProvider& info = systemMachineInfo());  // "error"
std::string getUserName(const MachineInfoProvider& info = systemMachineInfo());      // "error"
std::string getOSVersion(const MachineInfoProvider& info = systemMachineInfo());     // "error"
// className without "Win32_": "Processor" answers "ProcessorId"; anything else "Error".
std::string getWmiValue(std::string_view className, std::string_view property,
                        const MachineInfoProvider& info = systemMachineInfo());
std::string getDiskSerial(int index, const MachineInfoProvider& info = systemMachineInfo());  // "Error"

// {"code":"0000"|"1000"|"1001"|"1002","data":{...},"msg":...}; never raises. Failed sources
// are logged ("error:..."), by default through common::programLog.
std::string getHardwareInfo(const MachineInfoProvider& info = systemMachineInfo(), const FingerprintLog& log = {});
// hardwareData is the text of the "data" object of the hardware info.
std::string getMachineInfo(std::string_view hardwareData, std::string_view clientNo, std::string_view caVersion);
// [{"mac","name"}] sorted by upper-cased MAC (ordinal; equal MACs keep their order).
common::Json newNif(const common::Json& nif);

}  // namespace quenby
