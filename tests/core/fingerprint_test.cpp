/*
 * Checks how the fingerprint functions turn a FixedMachineInfo into JSON text: getHardwareInfo
 * reads the OS, processor, user, computer, disk serial and adapters, reports a code and message,
 * and sends each failure to a log callback. getMachineInfo and newNif then regroup that data and
 * order the adapters by MAC. The expected texts are rendered by python3 through pythonDump, so the
 * tests that need it skip when python3 is absent. Every test starts from its own sampleMachine(),
 * so no state is shared between tests.
 */
#include "core/fingerprint.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/testutil.h"

namespace {

using quenby::FixedMachineInfo;
using quenby::NetworkAdapter;

// Python's own rendering of a JSON value: sorted members, no blanks, UTF-8, "/" as "\/".
std::string pythonDump(const std::string& pythonExpression) {
  // The expression is bound to v, and json.dumps writes it with sorted keys and compact
  // separators. Each "/" is then replaced by "\/", so "GNU/Linux" is expected as "GNU\/Linux". In
  // the C++ literal, '\\\\/' becomes the Python literal '\\/', which is one backslash followed by
  // a slash.
  const std::string script =
      "import json, sys\n"
      "v = " +
      pythonExpression +
      "\n"
      "sys.stdout.write(json.dumps(v, sort_keys=True, separators=(',', ':'), ensure_ascii=False).replace('/', "
      "'\\\\/'))\n";
  testutil::TempDir dir;
  // The script goes into a file, not onto the command line, so its quotes and non-ASCII literals
  // need no shell quoting; the first line declares the source as UTF-8.
  testutil::writeFile(dir / "dump.py", "# -*- coding: utf-8 -*-\n" + script);
  auto r = testutil::run("/usr/bin/python3 " + testutil::shellQuote((dir / "dump.py").string()));
  // A nonzero exit records a failure that shows the script but still returns whatever was printed,
  // so the caller's comparison fails too instead of the test stopping here.
  EXPECT_EQ(r.exitCode, 0) << script;
  return r.output;
}

NetworkAdapter adapter(std::string description, std::vector<unsigned char> mac,
                       std::vector<NetworkAdapter::Address> ips = {}) {
  NetworkAdapter a;
  a.interfaceName = "eth";
  a.description = std::move(description);
  a.hardwareAddress = std::move(mac);
  a.ipv4 = std::move(ips);
  return a;
}

// The values test escaping: the OS holds a slash, the disk serial a slash, a double quote and a
// backslash, and the user and one adapter description hold non-ASCII text.
FixedMachineInfo sampleMachine() {
  FixedMachineInfo m;
  m.os = "Debian GNU/Linux 12";
  m.processor = "BFEBFBFF000906EA";
  m.user = "张三";
  m.computer = "BID-PC";
  m.disk0Serial = "WD-WX/41\"A\\7";
  // Listed B first; A has the smaller MAC.
  m.adapterList = {adapter("Realtek PCIe GbE 网卡 (B)", {0x52, 0x54, 0x00, 0xab, 0xcd, 0xef},
                           {{"192.168.1.20", "255.255.255.0"}, {"10.0.0.5", "255.0.0.0"}}),
                   adapter("Intel(R) PRO/1000 MT", {0x08, 0x00, 0x27, 0x01, 0x02, 0x03})};
  return m;
}

const char* kSampleNifPython =
    "[{'ip': '192.168.1.20', 'mac': '52-54-00-AB-CD-EF', 'name': 'Realtek PCIe GbE 网卡 (B)'},"
    " {'ip': '0.0.0.0', 'mac': '08-00-27-01-02-03', 'name': 'Intel(R) PRO/1000 MT'}]";

TEST(Fingerprint, HardwareInfoEqualsPythonsSortedDump) {
  if (!testutil::haveTool("/usr/bin/python3")) GTEST_SKIP();
  std::vector<std::string> logged;
  std::string text = quenby::getHardwareInfo(sampleMachine(), [&](std::string_view l) { logged.emplace_back(l); });
  EXPECT_EQ(text, pythonDump(std::string("{'code': '0000', 'msg': 'successful', 'data': {"
                                         "'OSver': 'Debian GNU/Linux 12', 'cpuid': 'BFEBFBFF000906EA', 'nif': ") +
                             kSampleNifPython + ", 'username': '张三|BID-PC', 'serialnumber': 'WD-WX/41\"A\\\\7'}}"));
  // On success no line reaches the log callback.
  EXPECT_TRUE(logged.empty());
}

// getMachineInfo moves OSver and username under softwareInfo with the client number and version,
// and the rest under hardwareInfo. The nif entries lose their ip and are ordered by MAC, so 08-…
// now comes before 52-….
TEST(Fingerprint, MachineInfoSortsAdaptersByMacAndRegroups) {
  if (!testutil::haveTool("/usr/bin/python3")) GTEST_SKIP();
  common::Json hw = common::Json::parse(quenby::getHardwareInfo(sampleMachine(), [](std::string_view) {}));
  // The data member is dumped back to text because getMachineInfo takes it as a string.
  std::string data = hw.find("data")->dump();
  std::string text = quenby::getMachineInfo(data, "482913-2024年05月20日 09时30分00秒", "3.1.0/x64");
  EXPECT_EQ(text, pythonDump("{'softwareInfo': {'OSver': 'Debian GNU/Linux 12', 'username': '张三|BID-PC',"
                             " 'clientNo': '482913-2024年05月20日 09时30分00秒', 'caVersion': '3.1.0/x64'},"
                             " 'hardwareInfo': {'cpuid': 'BFEBFBFF000906EA', 'serialnumber': 'WD-WX/41\"A\\\\7',"
                             " 'nif': [{'mac': '08-00-27-01-02-03', 'name': 'Intel(R) PRO/1000 MT'},"
                             " {'mac': '52-54-00-AB-CD-EF', 'name': 'Realtek PCIe GbE 网卡 (B)'}]}}"));
}

// The MACs are upper-cased before sorting, so "b0-00" becomes "B0-00" and sorts last. The two
// entries whose MACs both become "A0-FF" keep their input order, y before z. Members other than
// mac and name, such as ip and status, are dropped.
TEST(Fingerprint, NewNifUpperCasesAndSortsByMacOrdinal) {
  auto nif = common::Json::parse(
      R"([{"ip":"1","mac":"b0-00","name":"x","status":"up"},{"ip":"2","mac":"A0-FF","name":"y"},{"mac":"a0-ff","name":"z"}])");
  EXPECT_EQ(quenby::newNif(nif).dump(),
            R"([{"mac":"A0-FF","name":"y"},{"mac":"A0-FF","name":"z"},{"mac":"B0-00","name":"x"}])");
}

TEST(Fingerprint, FailedSourcesGiveTheirCodesAndAreLogged) {
  struct Case {
    const char* what;
    std::function<void(FixedMachineInfo&)> spoil;
    const char* code;
    const char* msg;
    bool hasSerial;
    const char* logStart;
  };
  // An absent and an empty disk serial both count as a failed disk read (1002). A failed adapter
  // query (1000) also leaves out the serial, while an empty adapter list (1001) keeps it. Only the
  // query failure appends its own error text to the log line.
  const Case cases[] = {
      {"no disk serial (a container)", [](auto& m) { m.disk0Serial.reset(); }, "1002", "磁盘信息读取失败！", false,
       "error:磁盘信息读取失败！"},
      {"empty disk serial", [](auto& m) { m.disk0Serial = ""; }, "1002", "磁盘信息读取失败！", false,
       "error:磁盘信息读取失败！"},
      {"adapter query fails", [](auto& m) { m.adaptersError = "no adapter"; }, "1000", "硬件信息读取失败！", false,
       "error:硬件信息读取失败！no adapter"},
      {"adapter list empty", [](auto& m) { m.adapterList.clear(); }, "1001", "网卡信息读取失败！", true,
       "error:网卡信息读取失败！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh sample per case spoils exactly one source at a time.
    FixedMachineInfo m = sampleMachine();
    c.spoil(m);
    std::vector<std::string> logged;
    auto hw = common::Json::parse(quenby::getHardwareInfo(m, [&](std::string_view l) { logged.emplace_back(l); }));
    EXPECT_EQ(hw.text("code"), c.code);
    EXPECT_EQ(hw.text("msg"), c.msg);
    EXPECT_EQ(hw.has("data.serialnumber"), c.hasSerial);
    EXPECT_EQ(hw.text("data.OSver"), "Debian GNU/Linux 12");  // what was read before stays
    ASSERT_EQ(logged.size(), 1u);
    // rfind(prefix, 0) == 0 is a starts-with test; the line may go on past the prefix.
    EXPECT_EQ(logged[0].rfind(c.logStart, 0), 0u) << logged[0];
  }
}

// A source that fails by throwing, as a file-system walk can.
struct ThrowingSources : FixedMachineInfo {
  // Both overrides throw for every call, standing for readers that fail by exception rather than
  // by returning no value.
  std::optional<std::string> diskSerial(int) const override { throw std::runtime_error("cannot walk /sys/block"); }
  std::optional<std::string> osVersion() const override { throw std::runtime_error("cannot read os-release"); }
};

TEST(Fingerprint, ASourceThatThrowsIsAFailedQueryNotAFailedRun) {
  ThrowingSources m;
  // The assignment goes through the base reference, so only the FixedMachineInfo fields are
  // copied; the object stays a ThrowingSources, so the throwing overrides still answer.
  static_cast<FixedMachineInfo&>(m) = sampleMachine();
  // The exception becomes each reader's failure text; note the different case, "Error" for the
  // disk and "error" for the OS.
  EXPECT_EQ(quenby::getDiskSerial(0, m), "Error");
  EXPECT_EQ(quenby::getOSVersion(m), "error");
  std::vector<std::string> logged;
  auto hw = common::Json::parse(quenby::getHardwareInfo(m, [&](std::string_view l) { logged.emplace_back(l); }));
  EXPECT_EQ(hw.text("code"), "1002");
  EXPECT_EQ(hw.text("msg"), "磁盘信息读取失败！");
  EXPECT_EQ(hw.text("data.OSver"), "error");
  EXPECT_EQ(hw.find("data.nif")->size(), 2u);
  // The adapters are still read after the two throwing sources, so nif keeps both entries and only
  // two lines are logged.
  EXPECT_EQ(logged.size(), 2u);  // OS and disk
}

// A default FixedMachineInfo has nothing set. OS, user and computer fail as "error", while WMI
// values and disk serials fail as "Error".
TEST(Fingerprint, LeafReadersGiveTheirFailureTexts) {
  FixedMachineInfo m;  // nothing can be read
  EXPECT_EQ(quenby::getOSVersion(m), "error");
  EXPECT_EQ(quenby::getUserName(m), "error");
  EXPECT_EQ(quenby::getComputerName(m), "error");
  EXPECT_EQ(quenby::getWmiValue("Processor", "ProcessorId", m), "Error");
  EXPECT_EQ(quenby::getDiskSerial(0, m), "Error");
  m.processor = "ABC";
  EXPECT_EQ(quenby::getWmiValue("Processor", "ProcessorId", m), "ABC");
  // Only the Processor/ProcessorId pair is answered from the fixed info; here another pair gives
  // "Error" even though a processor is set.
  EXPECT_EQ(quenby::getWmiValue("BIOS", "SerialNumber", m), "Error");
  m.disk0Serial = "S1";
  std::vector<std::string> logged;
  auto hw = common::Json::parse(quenby::getHardwareInfo(m, [&](std::string_view l) { logged.emplace_back(l); }));
  // The code comes from the disk and adapter checks, not from the OS, user or computer failures,
  // which are only logged.
  EXPECT_EQ(hw.text("code"), "1001");  // no adapters given, no error raised
  // username joins the user and computer texts with "|", so two failures read "error|error".
  EXPECT_EQ(hw.text("data.username"), "error|error");
  EXPECT_EQ(hw.text("data.OSver"), "error");
  EXPECT_EQ(logged.size(), 4u);  // OS, user, computer, adapters
}

TEST(Fingerprint, AdapterListFields) {
  const unsigned char mac[] = {0x00, 0x1a, 0x2b, 0xff};
  // Each byte becomes two upper-case hex digits with "-" between them; a length of 0 gives an
  // empty text.
  EXPECT_EQ(quenby::BytesToMacText(mac, 4), "00-1A-2B-FF");
  EXPECT_EQ(quenby::BytesToMacText(mac, 0), "");
  // Each address is written as "A: ip M: mask" and ends with a carriage return, including the
  // last.
  EXPECT_EQ(quenby::IpAddrListText({{"1.2.3.4", "255.0.0.0"}, {"5.6.7.8", "255.255.0.0"}}),
            "A: 1.2.3.4 M: 255.0.0.0\rA: 5.6.7.8 M: 255.255.0.0\r");
  FixedMachineInfo m = sampleMachine();
  m.adapterList[0].gateway = "192.168.1.1";
  m.adapterList[0].dhcp = true;
  auto list = quenby::GetAdapterList(m);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Index, 1);
  EXPECT_EQ(list[0].IPAddress, "192.168.1.20");  // only the first of several
  EXPECT_EQ(list[0].Subnetmask, "255.255.255.0");
  EXPECT_EQ(list[0].Gateway, "192.168.1.1");
  EXPECT_TRUE(list[0].DHCP);
  EXPECT_EQ(list[1].Index, 2);
  EXPECT_EQ(list[1].IPAddress, "0.0.0.0");
  EXPECT_EQ(list[1].Gateway, "0.0.0.0");
  EXPECT_EQ(list[1].MacAddress, "08-00-27-01-02-03");
}

// Runs against the real machine, so any of the four codes is accepted, but the log must be empty
// exactly when the code is "0000".
TEST(Fingerprint, ThisMachineGivesAWellFormedText) {
  std::vector<std::string> logged;
  auto hw = common::Json::parse(
      quenby::getHardwareInfo(quenby::systemMachineInfo(), [&](std::string_view l) { logged.emplace_back(l); }));
  const std::string code = hw.text("code");
  EXPECT_TRUE(code == "0000" || code == "1000" || code == "1001" || code == "1002") << code;
  EXPECT_EQ(code == "0000", logged.empty());
  EXPECT_TRUE(hw.has("data.OSver"));
}

}  // namespace
