/*
 * Gathers machine details on Linux: CPUID or /proc/cpuinfo for the processor, /sys/block and the
 * udev database for disks, getifaddrs, the routing table and networkd leases for adapters,
 * os-release, the password database and the host name. Each absolute path goes through at(), which
 * places it under root_, so every read can be pointed at a prepared folder tree. diskSerial lists
 * the disks again on each call and indexes that sorted list. FixedMachineInfo's adapters gives its
 * stored list or throws its stored error.
 */
#include "platform/machine_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <pwd.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace quenby {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

std::string trim(std::string s) {
  // NUL bytes are stripped like white space: "ABC\n\0" gives "ABC".
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

// "E:KEY=value" lines of a udev database entry.
std::map<std::string, std::string> udevProperties(const fs::path& file) {
  std::map<std::string, std::string> props;
  auto text = readText(file);
  if (!text) return props;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    // Tests for the prefix only: "E:ID_SERIAL=x" gives key "ID_SERIAL" and value "x"; a later line
    // with the same key replaces an earlier one.
    if (line.rfind("E:", 0) != 0) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    props[line.substr(2, eq - 2)] = line.substr(eq + 1);
  }
  return props;
}

// Where a disk stands in the index count: NVMe, then SCSI/SATA, virtio, Xen, IDE and MMC
// disks, each family in the order the kernel numbers it (sdz before sdaa, nvme2n1 before
// nvme10n1); unknown names last, by name.
struct DiskKey {
  // 99 puts names matching no pattern after every known family.
  int family = 99;
  std::vector<unsigned long> numbers;
  std::string name;
  bool operator<(const DiskKey& o) const {
    return std::tie(family, numbers, name) < std::tie(o.family, o.numbers, o.name);
  }
};

DiskKey diskKey(const std::string& name) {
  static const std::regex lettered("^(sd|vd|xvd|hd)([a-z]+)$"), nvme("^nvme([0-9]+)n([0-9]+)$"),
      mmc("^mmcblk([0-9]+)$");
  static const std::map<std::string, int> families = {{"sd", 1}, {"vd", 2}, {"xvd", 3}, {"hd", 4}};
  DiskKey k;
  k.name = name;
  std::smatch m;
  if (std::regex_match(name, m, nvme)) {
    k.family = 0;
    // nvme2n1 gives {2, 1}: controllers compare as numbers, then namespaces, so nvme2n1 comes
    // before nvme10n1 where text order would reverse them.
    k.numbers = {std::stoul(m[1]), std::stoul(m[2])};
  } else if (std::regex_match(name, m, lettered)) {
    k.family = families.at(m[1]);
    unsigned long n = 0;  // a=1 ... z=26, aa=27 ...
    // Letters as a base-26 number with no zero digit: "z" gives 26, "aa" gives 1*26+1 = 27, so sdz
    // sorts before sdaa.
    for (char c : m[2].str()) n = n * 26 + static_cast<unsigned long>(c - 'a' + 1);
    k.numbers = {n};
  } else if (std::regex_match(name, m, mmc)) {
    k.family = 5;
    k.numbers = {std::stoul(m[1])};
  }
  // Other names keep family 99 and no numbers, and fall back to name order.
  return k;
}

// Cuts a UTF-8 text to at most n characters.
std::string firstChars(const std::string& s, size_t n) {
  size_t chars = 0, i = 0;
  while (i < s.size()) {
    // Only bytes that start a character are counted (continuation bytes are 10xxxxxx), and the cut
    // falls where character n+1 starts, so none is split: with n = 1, "éa" gives "é".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) break;
      ++chars;
    }
    ++i;
  }
  return s.substr(0, i);
}

std::string ipv4Text(const sockaddr* sa) {
  // Anything but an IPv4 address, or none, gives an empty string.
  if (!sa || sa->sa_family != AF_INET) return {};
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  return buf;
}

}  // namespace

// relative_path drops the leading "/": "/proc/cpuinfo" under root_ "/r" becomes "/r/proc/cpuinfo".
fs::path SystemMachineInfo::at(const std::string& absolute) const { return root_ / fs::path(absolute).relative_path(); }

std::optional<std::string> SystemMachineInfo::processorId() const {
#if defined(__x86_64__) || defined(__i386__)
  // The processor id as the system management interface writes it: the feature flags (EDX)
  // and the signature (EAX) of CPUID leaf 1, sixteen upper-case hex digits.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // __get_cpuid gives 0 when leaf 1 is above the highest leaf the processor reports.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return std::nullopt;
  char buf[17];
  // Each register as eight hex digits, EDX first: EDX 0x0000ABCD and EAX 0x00000012 give
  // "0000ABCD00000012".
  std::snprintf(buf, sizeof buf, "%08X%08X", edx, eax);
  return std::string(buf);
#else
  auto text = readText(at("/proc/cpuinfo"));
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    // The first line starting with "Serial" that has a non-empty value after its colon wins.
    if (line.rfind("Serial", 0) == 0 && line.find(':') != std::string::npos) {
      std::string v = trim(line.substr(line.find(':') + 1));
      if (!v.empty()) return v;
    }
  }
  return std::nullopt;
#endif
}

std::vector<std::string> SystemMachineInfo::diskNames() const {
  std::vector<std::string> names;
  std::error_code ec;
  // A /sys/block that cannot be opened leaves ec set and gives no disks instead of an exception.
  for (const auto& entry : fs::directory_iterator(at("/sys/block"), ec)) {
    std::string name = entry.path().filename().string();
    // Only block devices backed by hardware have a device link; loop, ram, zram, dm and md
    // do not. Optical drives are no disk drives.
    if (!fs::exists(entry.path() / "device", ec)) continue;
    if (trim(readText(entry.path() / "device" / "type").value_or("")) == "5") continue;
    if (name.rfind("sr", 0) == 0) continue;
    names.push_back(name);
  }
  // The resulting order, e.g. nvme0n1, nvme1n1, sda, sdb, vda, mmcblk0, is what diskSerial's index
  // counts in.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return diskKey(a) < diskKey(b); });
  return names;
}

std::optional<std::string> SystemMachineInfo::diskSerial(int index) const {
  auto names = diskNames();
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return std::nullopt;
  fs::path dev = at("/sys/block") / names[static_cast<size_t>(index)];
  // The sysfs serial files come first, then the udev database, then the SCSI page; the first
  // non-blank value wins.
  for (const fs::path& p : {dev / "device" / "serial", dev / "serial"}) {
    std::string v = trim(readText(p).value_or(""));
    if (!v.empty()) return v;
  }
  // The dev file holds "major:minor", e.g. "8:0", and udev keeps that disk under "b8:0".
  std::string majmin = trim(readText(dev / "dev").value_or(""));
  if (!majmin.empty()) {
    auto props = udevProperties(at("/run/udev/data") / ("b" + majmin));
    for (const char* key : {"ID_SERIAL_SHORT", "ID_SCSI_SERIAL"}) {
      auto it = props.find(key);
      if (it != props.end() && !trim(it->second).empty()) return trim(it->second);
    }
  }
  // SCSI unit serial number page: 4 header bytes, then the serial.
  if (auto page = readText(dev / "device" / "vpd_pg80"); page && page->size() > 4) {
    // Byte 3 gives the serial's length, capped at what the page holds: a 10-byte page claiming 20
    // yields the 6 bytes after the header.
    size_t len = std::min<size_t>(static_cast<unsigned char>((*page)[3]), page->size() - 4);
    std::string v = trim(page->substr(4, len));
    if (!v.empty()) return v;
  }
  return std::nullopt;
}

std::vector<NetworkAdapter> SystemMachineInfo::adaptersFrom(const ifaddrs* list) const {
  struct Entry {
    unsigned index = 0;
    NetworkAdapter adapter;
  };
  // getifaddrs gives one record per address, so records are merged by interface name; the map also
  // orders them by name ahead of the stable index sort.
  std::map<std::string, Entry> byName;
  for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_name || (ifa->ifa_flags & IFF_LOOPBACK)) continue;
    Entry& e = byName[ifa->ifa_name];
    e.adapter.interfaceName = ifa->ifa_name;
    // An interface whose records carry no address still gets an entry but, lacking a hardware
    // address, is dropped below.
    if (!ifa->ifa_addr) continue;
    if (ifa->ifa_addr->sa_family == AF_PACKET) {
      auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
      // The address length is capped at the size of sll_addr.
      size_t len = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
      e.adapter.hardwareAddress.assign(ll->sll_addr, ll->sll_addr + len);
      e.index = static_cast<unsigned>(ll->sll_ifindex);
    } else if (ifa->ifa_addr->sa_family == AF_INET) {
      e.adapter.ipv4.push_back({ipv4Text(ifa->ifa_addr), ipv4Text(ifa->ifa_netmask)});
    }
  }

  // Default gateways from the routing table: Iface, Destination, Gateway, Flags, ...
  std::map<std::string, std::string> gateways;
  if (auto routes = readText(at("/proc/net/route"))) {
    std::istringstream in(*routes);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string iface, dest, gw, flags;
      if (!(f >> iface >> dest >> gw >> flags)) continue;
      unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
      // Only the default route (destination 0) with bit 0x2 of Flags set is taken, and only the
      // first one per interface.
      if (dest != "00000000" || !(fl & 0x2) || gateways.count(iface)) continue;
      in_addr a{};
      // The field is the address's value in host byte order, so it goes into s_addr unswapped:
      // "0101A8C0" on a little-endian machine prints as 192.168.1.1.
      a.s_addr = static_cast<in_addr_t>(std::strtoul(gw.c_str(), nullptr, 16));
      char buf[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &a, buf, sizeof buf);
      gateways[iface] = buf;
    }
  }

  std::vector<Entry> entries;
  for (auto& [name, e] : byName) {
    const auto& hw = e.adapter.hardwareAddress;
    // An all-zero hardware address counts as none; if no adapter remains, adapters() throws.
    if (hw.empty() || std::all_of(hw.begin(), hw.end(), [](unsigned char b) { return b == 0; })) continue;
    // Index 0 means the packet record gave none, so the name is looked up (0 again when unknown).
    if (e.index == 0) e.index = if_nametoindex(name.c_str());
    NetworkAdapter& a = e.adapter;
    auto props = udevProperties(at("/run/udev/data") / ("n" + std::to_string(e.index)));
    std::string vendor = props.count("ID_VENDOR_FROM_DATABASE") ? props["ID_VENDOR_FROM_DATABASE"] : "";
    std::string model = props.count("ID_MODEL_FROM_DATABASE") ? props["ID_MODEL_FROM_DATABASE"] : "";
    // Vendor "V" and model "M" give "V M", one alone stands by itself, and with neither the
    // interface name is used.
    std::string description = trim(vendor.empty() ? model : model.empty() ? vendor : vendor + " " + model);
    // 132 characters, not bytes.
    a.description = firstChars(description.empty() ? name : description, 132);
    if (auto it = gateways.find(name); it != gateways.end()) a.gateway = it->second;
    // A lease of systemd-networkd tells DHCP and its server.
    if (auto lease = readText(at("/run/systemd/netif/leases") / std::to_string(e.index))) {
      a.dhcp = true;
      std::istringstream in(*lease);
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("SERVER_ADDRESS=", 0) == 0) a.dhcpServer = trim(line.substr(15));
    }
    entries.push_back(std::move(e));
  }
  // Stable, so adapters with equal index keep their name order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) { return x.index < y.index; });
  std::vector<NetworkAdapter> out;
  for (auto& e : entries) out.push_back(std::move(e.adapter));
  return out;
}

std::vector<NetworkAdapter> SystemMachineInfo::adapters() const {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) throw std::runtime_error(std::string("getifaddrs: ") + std::strerror(errno));
  std::vector<NetworkAdapter> out;
  try {
    // The list is freed on both paths: an exception from adaptersFrom frees it before rethrowing.
    out = adaptersFrom(list);
  } catch (...) {
    freeifaddrs(list);
    throw;
  }
  freeifaddrs(list);
  // No adapter is an error for callers, not an empty result.
  if (out.empty()) throw std::runtime_error("no network adapter with a hardware address");
  return out;
}

std::optional<std::string> SystemMachineInfo::osVersion() const {
  auto text = readText(at("/etc/os-release"));
  if (!text) text = readText(at("/usr/lib/os-release"));
  if (!text) return std::nullopt;
  std::map<std::string, std::string> v;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    // A line holding '=' is not empty, so reading line[0] here is in range.
    if (eq == std::string::npos || line[0] == '#') continue;
    std::string value = trim(line.substr(eq + 1));
    // One pair of matching quotes is removed: NAME="A B" gives A B, while a value opening with "
    // and closing with ' keeps both.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    v[trim(line.substr(0, eq))] = value;
  }
  // Product name and its version, as "Debian GNU/Linux 12".
  if (!v["NAME"].empty() && !v["VERSION_ID"].empty()) return v["NAME"] + " " + v["VERSION_ID"];
  if (!v["PRETTY_NAME"].empty()) return v["PRETTY_NAME"];
  if (!v["NAME"].empty()) return v["NAME"];
  return std::nullopt;
}

std::optional<std::string> SystemMachineInfo::userName() const {
  // When the entry's strings do not fit these 16384 bytes getpwuid_r fails, and USER is used
  // instead.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_name && *result->pw_name)
    return firstChars(result->pw_name, 1024);
  if (const char* u = std::getenv("USER"); u && *u) return firstChars(u, 1024);
  return std::nullopt;
}

std::optional<std::string> SystemMachineInfo::computerName() const {
  char buf[256] = {};
  // One byte is held back in the zeroed buffer, so the name ends in a NUL even when gethostname
  // cuts it off without one.
  if (gethostname(buf, sizeof buf - 1) != 0 || !*buf) return std::nullopt;
  return std::string(buf);
}

std::vector<NetworkAdapter> FixedMachineInfo::adapters() const {
  // A set error makes adapters throw it, as the system version throws when it finds no adapter.
  if (!adaptersError.empty()) throw std::runtime_error(adaptersError);
  return adapterList;
}

}  // namespace quenby
