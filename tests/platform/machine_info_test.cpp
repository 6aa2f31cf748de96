/*
 * Exercises SystemMachineInfo against a temporary root laid out like /sys, /run, /proc and /etc,
 * so disk serials, adapter descriptions, gateways, DHCP leases and the OS version come from files
 * each test writes. Adapters are fed through adaptersFrom with a hand-built ifaddrs chain from
 * FakeInterfaces, so no real interface is needed. One test reads the running machine and accepts
 * an adapters query that throws with a message. FixedMachineInfo is checked as a settable double
 * that returns what a test assigns.
 */
#include "platform/machine_info.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <deque>

#include "support/testutil.h"

using quenby::NetworkAdapter;
using quenby::SystemMachineInfo;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  testutil::writeFile(p, text);
}

// A disk under a fake /sys/block: with a device link unless `virtualDevice`.
fs::path addDisk(const fs::path& root, const std::string& name, const std::string& majmin, bool virtualDevice = false) {
  // A disk with a device folder counts as real hardware; virtual disks such as loop and dm get
  // only the block folder and dev file.
  fs::path d = root / "sys/block" / name;
  fs::create_directories(virtualDevice ? d : d / "device");
  put(d / "dev", majmin + "\n");
  return d;
}

// loop0 and dm-0 lack a device link and sr0's device/type holds 5, so none of them count. NVMe
// comes first with 2 before 10, then sd disks with shorter names first: sda, sdb, sdaa.
TEST(MachineInfoDisk, DisksCountInKernelOrderNvmeFirst) {
  testutil::TempDir t;
  addDisk(t.path(), "loop0", "7:0", true);
  addDisk(t.path(), "dm-0", "253:0", true);
  put(addDisk(t.path(), "sr0", "11:0") / "device/type", "5\n");
  put(addDisk(t.path(), "sdb", "8:16") / "device/serial", "SERIAL-B\n");
  put(addDisk(t.path(), "sda", "8:0") / "device/serial", "  SERIAL-A  \n");
  put(addDisk(t.path(), "sdaa", "65:160") / "device/serial", "SERIAL-AA\n");
  put(addDisk(t.path(), "nvme10n1", "259:1") / "device/serial", "NV10\n");
  put(addDisk(t.path(), "nvme2n1", "259:0") / "device/serial", "NV2\n");
  SystemMachineInfo info(t.path());
  EXPECT_EQ(info.diskNames(), (std::vector<std::string>{"nvme2n1", "nvme10n1", "sda", "sdb", "sdaa"}));
  EXPECT_EQ(info.diskSerial(0), "NV2");
  EXPECT_EQ(info.diskSerial(2), "SERIAL-A");  // blanks trimmed
  EXPECT_EQ(info.diskSerial(4), "SERIAL-AA");
  // Index 5 is past the five disks and -1 is negative; both give no serial.
  EXPECT_EQ(info.diskSerial(5), std::nullopt);
  EXPECT_EQ(info.diskSerial(-1), std::nullopt);
}

TEST(MachineInfoDisk, SerialFromEachSource) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& disk, const fs::path& root)> lay;
    std::optional<std::string> serial;
  };
  // The string is built with an explicit length so its embedded zero bytes stay; the serial is
  // expected without the trailing "junk".
  std::string vpd = std::string("\x00\x80\x00\x08", 4) + "VPD12345" + "junk";
  std::vector<Case> cases = {
      {"virtio serial beside the device", [](auto& d, auto&) { put(d / "serial", "VIRTIO-7\n"); }, "VIRTIO-7"},
      {"udev database",
       [](auto&, auto& r) {
         // The udev file is keyed by the disk's major:minor, 8:0 here, and ID_SERIAL_SHORT is
         // preferred over ID_SERIAL.
         put(r / "run/udev/data/b8:0", "S:disk/by-id/x\nE:ID_SERIAL=WDC_1\nE:ID_SERIAL_SHORT=WD-WX1\n");
       },
       "WD-WX1"},
      {"udev scsi serial", [](auto&, auto& r) { put(r / "run/udev/data/b8:0", "E:ID_SCSI_SERIAL=SCSI-9\n"); },
       "SCSI-9"},
      {"unit serial number page", [&](auto& d, auto&) { put(d / "device/vpd_pg80", vpd); }, "VPD12345"},
      {"blank serial everywhere", [](auto& d, auto&) { put(d / "device/serial", "   \n"); }, std::nullopt},
      {"no source at all (a container)", [](auto&, auto&) {}, std::nullopt},
  };
  for (const auto& c : cases) {
    testutil::TempDir t;
    fs::path d = addDisk(t.path(), "sda", "8:0");
    // Each case gets a fresh root, so only its own source is present.
    c.lay(d, t.path());
    EXPECT_EQ(SystemMachineInfo(t.path()).diskSerial(0), c.serial) << c.what;
  }
}

// A root with no sys/block folder yields no serial rather than an error.
TEST(MachineInfoDisk, NoBlockFolderMeansNoSerial) {
  testutil::TempDir t;
  EXPECT_EQ(SystemMachineInfo(t.path()).diskSerial(0), std::nullopt);
}

// Builds an interface list shaped like getifaddrs' own.
class FakeInterfaces {
 public:
  // Adds an AF_PACKET entry carrying the interface index and hardware address; an empty mac gives
  // a hardware length of zero.
  void packet(const char* name, int index, std::vector<unsigned char> mac, unsigned flags = IFF_UP) {
    auto& sa = lls_.emplace_back();
    std::memset(&sa, 0, sizeof sa);
    sa.sll_family = AF_PACKET;
    sa.sll_ifindex = index;
    sa.sll_halen = static_cast<unsigned char>(mac.size());
    if (!mac.empty()) std::memcpy(sa.sll_addr, mac.data(), mac.size());
    add(name, flags, reinterpret_cast<sockaddr*>(&sa), nullptr);
  }
  // Adds an AF_INET entry with an address and a netmask, each in its own sockaddr_in.
  void inet(const char* name, const char* addr, const char* mask, unsigned flags = IFF_UP) {
    auto& a = ins_.emplace_back();
    auto& m = ins_.emplace_back();
    for (auto [sa, text] : {std::pair{&a, addr}, std::pair{&m, mask}}) {
      std::memset(sa, 0, sizeof *sa);
      sa->sin_family = AF_INET;
      inet_pton(AF_INET, text, &sa->sin_addr);
    }
    add(name, flags, reinterpret_cast<sockaddr*>(&a), reinterpret_cast<sockaddr*>(&m));
  }
  const ifaddrs* list() {
    // Links the nodes each time list is called, so entries added later join the chain; the last
    // node's ifa_next stays null from the memset.
    for (size_t i = 0; i + 1 < nodes_.size(); ++i) nodes_[i].ifa_next = &nodes_[i + 1];
    return nodes_.empty() ? nullptr : &nodes_[0];
  }

 private:
  void add(const char* name, unsigned flags, sockaddr* addr, sockaddr* mask) {
    ifaddrs& n = nodes_.emplace_back();
    std::memset(&n, 0, sizeof n);
    // The name pointer is stored, not copied, so callers pass string literals that outlive the
    // list.
    n.ifa_name = const_cast<char*>(name);
    n.ifa_flags = flags;
    n.ifa_addr = addr;
    n.ifa_netmask = mask;
  }
  // Deques keep element addresses stable while more entries are added, which the ifa_next and
  // ifa_addr pointers rely on.
  std::deque<ifaddrs> nodes_;
  std::deque<sockaddr_ll> lls_;
  std::deque<sockaddr_in> ins_;
};

// lo is loopback, tun0 has no hardware address and dummy0 an all-zero one, so only eth0 and eth1
// remain, ordered by interface index though eth1 was added first. eth1's description comes from
// the udev file n3 and its DHCP server from lease file 3, both matching its index. Its gateway is
// taken from the route line whose destination is zero.
TEST(MachineInfoAdapters, ListsHardwareAdaptersInInterfaceOrderWithTheirSources) {
  testutil::TempDir t;
  put(t / "run/udev/data/n3",
      "E:ID_VENDOR_FROM_DATABASE=Intel Corporation\nE:ID_MODEL_FROM_DATABASE=82540EM Gigabit Ethernet Controller\n");
  put(t / "proc/net/route",
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth1\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "eth1\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
  put(t / "run/systemd/netif/leases/3", "# lease\nADDRESS=192.168.0.20\nSERVER_ADDRESS=192.168.0.1\n");

  FakeInterfaces f;
  f.packet("lo", 1, {0, 0, 0, 0, 0, 0}, IFF_UP | IFF_LOOPBACK);
  f.packet("eth1", 3, {0x08, 0x00, 0x27, 0xaa, 0xbb, 0x01});
  f.packet("eth0", 2, {0x52, 0x54, 0x00, 0x12, 0x34, 0x56});
  f.packet("tun0", 4, {});                    // no hardware address
  f.packet("dummy0", 5, {0, 0, 0, 0, 0, 0});  // all-zero address
  f.inet("lo", "127.0.0.1", "255.0.0.0", IFF_UP | IFF_LOOPBACK);
  f.inet("eth1", "192.168.0.20", "255.255.255.0");
  f.inet("eth1", "10.1.2.3", "255.0.0.0");
  f.inet("tun0", "10.8.0.2", "255.255.255.255");

  auto list = SystemMachineInfo(t.path()).adaptersFrom(f.list());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].interfaceName, "eth0");
  // With no udev data, the description falls back to the interface name.
  EXPECT_EQ(list[0].description, "eth0");  // nothing known of its product
  EXPECT_TRUE(list[0].ipv4.empty());
  EXPECT_EQ(list[0].gateway, "");
  EXPECT_FALSE(list[0].dhcp);

  const NetworkAdapter& a = list[1];
  EXPECT_EQ(a.interfaceName, "eth1");
  EXPECT_EQ(a.description, "Intel Corporation 82540EM Gigabit Ethernet Controller");
  EXPECT_EQ(a.hardwareAddress, (std::vector<unsigned char>{0x08, 0x00, 0x27, 0xaa, 0xbb, 0x01}));
  ASSERT_EQ(a.ipv4.size(), 2u);
  EXPECT_EQ(a.ipv4[0].address, "192.168.0.20");
  EXPECT_EQ(a.ipv4[0].mask, "255.255.255.0");
  EXPECT_EQ(a.ipv4[1].address, "10.1.2.3");
  EXPECT_EQ(a.gateway, "192.168.0.1");
  EXPECT_TRUE(a.dhcp);
  EXPECT_EQ(a.dhcpServer, "192.168.0.1");
}

TEST(MachineInfoAdapters, LongProductNamesAreCutAtWholeCharacters) {
  testutil::TempDir t;
  std::string model;
  // 100 three-byte characters make 300 bytes, which are kept whole.
  for (int i = 0; i < 100; ++i) model += "网";  // 3 bytes each
  put(t / "run/udev/data/n2", "E:ID_MODEL_FROM_DATABASE=" + model + "\n");
  FakeInterfaces f;
  f.packet("eth0", 2, {1, 2, 3, 4, 5, 6});
  auto list = SystemMachineInfo(t.path()).adaptersFrom(f.list());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].description, model);  // 100 characters fit
  std::string longer = model + model;
  put(t / "run/udev/data/n2", "E:ID_MODEL_FROM_DATABASE=" + longer + "\n");
  list = SystemMachineInfo(t.path()).adaptersFrom(f.list());
  // 200 characters are cut to 396 bytes, a whole number of three-byte characters.
  EXPECT_EQ(list[0].description.size(), 132u * 3);
}

// The version is NAME and VERSION_ID joined by a space, with single or double quotes stripped and
// PRETTY_NAME unused. Without VERSION_ID it is NAME alone, usr/lib/os-release is read when
// etc/os-release is absent, and with neither there is no version.
TEST(MachineInfoOs, ProductNameAndVersionFromOsRelease) {
  struct Case {
    const char* file;
    const char* text;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"etc/os-release",
       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "Debian GNU/Linux 12"},
      {"etc/os-release", "NAME='Ubuntu'\nVERSION_ID=22.04\n", "Ubuntu 22.04"},
      {"etc/os-release", "# rolling\nPRETTY_NAME=\"Arch Linux\"\nNAME=\"Arch Linux\"\n", "Arch Linux"},
      {"usr/lib/os-release", "NAME=\"Fedora Linux\"\nVERSION_ID=40\n", "Fedora Linux 40"},
      {"etc/other", "NAME=x\n", std::nullopt},
  };
  for (const auto& c : cases) {
    testutil::TempDir t;
    put(t / c.file, c.text);
    EXPECT_EQ(SystemMachineInfo(t.path()).osVersion(), c.version) << c.text;
  }
}

TEST(MachineInfoSystem, ReadsThisMachine) {
  SystemMachineInfo info;
  EXPECT_FALSE(info.userName().value_or("").empty());
  EXPECT_FALSE(info.computerName().value_or("").empty());
#if defined(__x86_64__) || defined(__i386__)
  auto id = info.processorId();
  ASSERT_TRUE(id);
  // On x86 the processor id is 16 upper-case hex digits.
  EXPECT_EQ(id->size(), 16u);
  EXPECT_EQ(id->find_first_not_of("0123456789ABCDEF"), std::string::npos);
#endif
  // Adapters may be absent in a sandbox; then the query reports it rather than inventing any.
  try {
    for (const auto& a : info.adapters()) {
      EXPECT_NE(a.interfaceName, "lo");
      EXPECT_FALSE(a.hardwareAddress.empty());
    }
  } catch (const std::runtime_error& e) {
    EXPECT_STRNE(e.what(), "");
  }
}

TEST(MachineInfoFixed, GivesWhatTheTestSet) {
  quenby::FixedMachineInfo f;
  f.disk0Serial = "S0";
  // Only index 0 returns disk0Serial.
  EXPECT_EQ(f.diskSerial(0), "S0");
  EXPECT_EQ(f.diskSerial(1), std::nullopt);
  f.adaptersError = "no adapters";
  // Setting adaptersError makes adapters() throw instead of returning a list.
  EXPECT_THROW(f.adapters(), std::runtime_error);
}

}  // namespace
