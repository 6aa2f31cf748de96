#pragma once
// What the machine fingerprint reads of the computer, behind one interface so that tests and
// other platforms can give fixed values. The system provider reads Linux sources: CPUID,
// the first disk's serial from /sys or the udev database, the network adapters from
// getifaddrs with /sys/class/net and /proc/net/route, /etc/os-release, and the user and host
// names.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct ifaddrs;

namespace quenby {

struct NetworkAdapter {
  std::string interfaceName;  // "eth0"
  std::string description;    // product name when known, else the interface name
  std::vector<unsigned char> hardwareAddress;
  struct Address {
    std::string address, mask;
  };
  std::vector<Address> ipv4;  // in the order the system lists them
  std::string gateway;        // empty when the adapter has no default route
  bool dhcp = false;
  std::string dhcpServer;
};

class MachineInfoProvider {
 public:
  virtual ~MachineInfoProvider() = default;
  // Each gives nullopt when its source cannot be read.
  virtual std::optional<std::string> processorId() const = 0;
  virtual std::optional<std::string> diskSerial(int index) const = 0;
  // Adapters with a hardware address, loopback left out, in interface order. Throws
  // std::runtime_error when the system cannot list them or there is none.
  virtual std::vector<NetworkAdapter> adapters() const = 0;
  virtual std::optional<std::string> osVersion() const = 0;
  virtual std::optional<std::string> userName() const = 0;
  virtual std::optional<std::string> computerName() const = 0;
};

// The running system. `root` prefixes every file read ("/sys", "/run/udev", "/proc/net",
// "/etc"), so tests can lay out a fake tree; CPUID, getifaddrs and the names come from the
// process itself.
class SystemMachineInfo : public MachineInfoProvider {
 public:
  explicit SystemMachineInfo(std::filesystem::path root = "/") : root_(std::move(root)) {}
  std::optional<std::string> processorId() const override;
  std::optional<std::string> diskSerial(int index) const override;
  std::vector<NetworkAdapter> adapters() const override;
  std::optional<std::string> osVersion() const override;
  std::optional<std::string> userName() const override;
  std::optional<std::string> computerName() const override;

  // The adapters of an interface list as getifaddrs gives it (exposed for tests).
  std::vector<NetworkAdapter> adaptersFrom(const ifaddrs* list) const;
  // Physical disks under /sys/block in the order their index counts them.
  std::vector<std::string> diskNames() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path at(const std::string& absolute) const;
};

// Fixed answers; a value left empty (nullopt) behaves as a source that cannot be read, and
// `adaptersError` makes the adapter query fail.
class FixedMachineInfo : public MachineInfoProvider {
 public:
  std::optional<std::string> processor, disk0Serial, os, user, computer;
  std::vector<NetworkAdapter> adapterList;
  std::string adaptersError;

  std::optional<std::string> processorId() const override { return processor; }
  std::optional<std::string> diskSerial(int index) const override { return index == 0 ? disk0Serial : std::nullopt; }
  std::vector<NetworkAdapter> adapters() const override;
  std::optional<std::string> osVersion() const override { return os; }
  std::optional<std::string> userName() const override { return user; }
  std::optional<std::string> computerName() const override { return computer; }
};

}  // namespace quenby
