// Project list rows, the package identity and the main window's small routines.
#include "workspace/package/project_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "support/testutil.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/workspace_routines.h"

namespace fs = std::filesystem;
using namespace quenby;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

common::Json element(const std::string& json) { return common::Json::parse(json); }

ProjectRow rowOf(const std::string& json) {
  auto r = projectRowOf(element(json));
  EXPECT_TRUE(r.has_value());
  return r.value_or(ProjectRow{});
}

}  // namespace

TEST(ProjectRows, EveryMemberLandsInItsSubItemAsText) {
  // clang-format off
  const char* members[kProjectSubItemCount] = {
      "packageNo",          "purchaseProjectCode",  "purchaserMode",      "castTime",           "(version)",
      "packageId",          "gCA",                  "encrypt_type",       "encrypt_info",       "updateVersion",
      "systemName",         "waterMarking",         "qrCodeEnable",       "projectType",        "multiplePrice",
      "caVersionCheckEnable", "caMinVersion",       "caVersionTipsType",  "caVersionTipsTitle", "caFactoryCheckEnable",
      "caFactoryTipsType",  "caFactoryTipsTitle",   "caFactoryIndentCodes", "requestMethod",    "bidforId",
      "pdfConfigStatus",    "offerPdfName",         "pdfCountLimit",      "guideDescription",   "environmentVersion",
      "supplierName",       "signTips",             "priceCheckType",     "purchaserModeCode",  "encryptSuccessTip",
      "caKeyCheck",         "cxfStampEnable"};
  // clang-format on
  common::Json e = common::Json::object();
  e.set("purchaseProjectName", "福州市数据中心设备采购项目");
  for (int i = 0; i < kProjectSubItemCount; ++i)
    if (std::string(members[i]) != "(version)" && std::string(members[i]) != "updateVersion")
      e.set(members[i], std::string("v-") + members[i]);
  e.set("updateVersion", common::Json::number("3"));  // a number is taken as its text
  ProjectRow r = projectRowOf(e).value();
  EXPECT_EQ(r.caption, "福州市数据中心设备采购项目");
  for (int i = 0; i < kProjectSubItemCount; ++i) {
    if (i == siVersionShown || i == siUpdateVersion) continue;
    EXPECT_EQ(r.subItems[static_cast<size_t>(i)], std::string("v-") + members[i]) << "sub-item " << i;
  }
  EXPECT_EQ(r[siVersionShown], "3");
  EXPECT_EQ(r[siUpdateVersion], "3");
}

TEST(ProjectRows, AbsentMembersTakeTheirDefaults) {
  ProjectRow r = rowOf(R"({"purchaseProjectName":"P","packageId":"X","systemName":null})");
  EXPECT_EQ(r[siQrCodeEnable], "0");
  EXPECT_EQ(r[siPdfCountLimit], "-1");
  EXPECT_EQ(r[siSignTips], "投标人公章");
  EXPECT_EQ(r[siCxfStampEnable], "1");
  EXPECT_EQ(r[siGuideDescription], "流程提示！");
  EXPECT_EQ(r[siPriceCheckType], "0");
  EXPECT_EQ(r[siPurchaserModeCode], "0");
  EXPECT_EQ(r[siCaKeyCheck], "0");
  EXPECT_EQ(r[siVersionShown], "0");
  EXPECT_EQ(r[siUpdateVersion], "0");
  EXPECT_EQ(r[siPackageNo], "");
  EXPECT_EQ(r[siSystemName], "");
  EXPECT_EQ(r[siPackageId], "X");
}

TEST(ProjectRows, ChangedFileShowsTheMarkInRedAndKeepsThePlainVersion) {
  struct Case {
    const char* fileUpdated;  // nullptr: absent
    const char* shown;
    bool red;
  };
  for (const Case& c : {Case{nullptr, "2", false}, Case{"0", "2", false}, Case{"1", "2(已变更)", true},
                        Case{"yes", "2(已变更)", true}}) {
    common::Json e = element(R"({"purchaseProjectName":"P","updateVersion":"2"})");
    if (c.fileUpdated) e.set("fileUpdated", c.fileUpdated);
    ProjectRow r = projectRowOf(e).value();
    EXPECT_EQ(r[siVersionShown], c.shown);
    EXPECT_EQ(r[siUpdateVersion], "2");
    EXPECT_EQ(r.versionChanged(), c.red);
  }
}

TEST(ProjectRows, OnlyElementsWithANameBecomeRowsInOrderAndDataMayBeText) {
  auto rows = projectRowsOf(element(
      R"({"code":"200","data":[{"purchaseProjectName":"A"},{"packageId":"no name"},7,{"purchaseProjectName":"B"}]})"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].caption, "A");
  EXPECT_EQ(rows[1].caption, "B");

  auto asText = projectRowsOf(element(R"({"code":"200","data":"[{\"purchaseProjectName\":\"C\"}]"})"));
  ASSERT_EQ(asText.size(), 1u);
  EXPECT_EQ(asText[0].caption, "C");
  EXPECT_TRUE(projectRowsOf(element(R"({"code":"200"})")).empty());
  EXPECT_TRUE(projectRowsOf(element(R"({"code":"200","data":"not json"})")).empty());
}

TEST(ProjectListFiles, ReplyBytesAreKeptAsReceivedWithADatedCopy) {
  TempDir t;
  std::string bytes =
      "{\"code\":\"200\",\"data\":[{\"purchaseProjectName\":\"\xB8\xA3\xD6\xDD\"}]}";  // "福州" in CP936
  common::LocalTime when{2024, 5, 20, 9, 3, 7, 0};
  std::vector<std::string> logs;
  saveProjectListFiles(t / "data", "SUP0001", bytes, when, [&](std::string_view l) { logs.emplace_back(l); });
  EXPECT_EQ(readFile(t / "data" / "PojectList.json"), bytes);
  EXPECT_EQ(readFile(t / "data" / "PojectListBak" / "SUP0001_PojectList_20240520090307.json"), bytes);
  EXPECT_TRUE(logs.empty());

  // A supplier id that would leave the backup folder: the list is kept, the copy skipped.
  saveProjectListFiles(t / "data", "../../evil", "x", when, [&](std::string_view l) { logs.emplace_back(l); });
  EXPECT_EQ(readFile(t / "data" / "PojectList.json"), "x");
  EXPECT_FALSE(fs::exists(t / "evil_PojectList_20240520090307.json"));
  EXPECT_EQ(logs.size(), 1u);
}

// ---- package identity ----

TEST(PackageIdentity, SanitizeRemovesTheNineCharactersOnly) {
  EXPECT_EQ(SanitizeFileName("a\\b/c:d*e?f\"g<h>i|j"), "abcdefghij");
  EXPECT_EQ(SanitizeFileName("项目 (一) .pdf"), "项目 (一) .pdf");
  EXPECT_EQ(SanitizeFileName("///"), "");
}

TEST(PackageIdentity, KeyNameAndBidFolderOfARow) {
  ProjectRow r = rowOf(R"({"purchaseProjectName":"A/B:C","packageNo":"1","packageId":"PKG-7"})");
  PackageIdentity id = packageIdentityOf("SUP0001", r, "/home/u/标书目录");
  EXPECT_EQ(id.packageIdbak, "PKG-7");
  EXPECT_EQ(id.packageKey, "SUP0001-PKG-7");
  EXPECT_EQ(id.packageName, "ABC(1)");
  EXPECT_EQ(id.bidFolder, "/home/u/标书目录/ABC(1)");
  EXPECT_EQ(id.packageNo, "1");
}

TEST(PackageIdentity, ServerNamesThatWouldEscapeAreRefused) {
  const char* ids[] = {"../../etc", "a/b", "a\\b"};
  for (const char* bad : ids) {
    common::Json e = element(R"({"purchaseProjectName":"P","packageNo":"1"})");
    e.set("packageId", bad);
    EXPECT_THROW(packageIdentityOf("SUP", projectRowOf(e).value(), "/b"), UnsafePackageNameError) << bad;
  }
  common::Json e = element(R"({"purchaseProjectName":"P","packageId":"ok"})");
  e.set("packageNo", std::string("1\0x", 3));
  EXPECT_THROW(packageIdentityOf("SUP", projectRowOf(e).value(), "/b"), UnsafePackageNameError);
  // A name made only of removed characters still names a folder below the bid folder.
  ProjectRow dots = rowOf(R"({"purchaseProjectName":"../..","packageNo":"/","packageId":"ok"})");
  EXPECT_EQ(packageIdentityOf("SUP", dots, "/b").bidFolder, "/b/....()");
}

TEST(PackageIdentity, AnOverlongNameIsShortenedInTheCaptionAndKeepsThePackageNumber) {
  std::string caption;
  for (int i = 0; i < 120; ++i) caption += "采";  // 360 bytes
  std::string name = packageFolderName(caption, "12");
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.ends_with("采(12)"));
  EXPECT_EQ((name.size() - 4) % 3, 0u);  // whole characters only
  EXPECT_EQ(packageFolderName("短", "1"), "短(1)");
}

TEST(PackageIdentity, OldFilesAreCopiedToTheKeyNameButNeverOverANewerOne) {
  TempDir t;
  writeFile(t / "PKG-7.tree", "old tree");
  writeFile(t / "PKG-7.json", "old json");
  writeFile(t / "SUP-PKG-7.json", "new json");
  writeFile(t / "PKG-7.other", "other");
  PackageIdentity id;
  id.packageIdbak = "PKG-7";
  id.packageKey = "SUP-PKG-7";
  migrateOldDataFiles(t.path(), id, {});
  EXPECT_EQ(readFile(t / "SUP-PKG-7.tree"), "old tree");
  EXPECT_EQ(readFile(t / "SUP-PKG-7.json"), "new json");
  EXPECT_FALSE(fs::exists(t / "SUP-PKG-7.price"));
  EXPECT_FALSE(fs::exists(t / "SUP-PKG-7.other"));
  EXPECT_TRUE(fs::exists(t / "PKG-7.tree"));  // the old file stays
}

// ---- routines ----

TEST(Routines, SplitText) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitText("", "."), V{});
  EXPECT_EQ(SplitText("5", "."), V{"5"});
  EXPECT_EQ(SplitText("5.0.1", "."), (V{"5", "0", "1"}));
  EXPECT_EQ(SplitText("5.", "."), (V{"5", ""}));
  EXPECT_EQ(SplitText(".5", "."), (V{"", "5"}));
  EXPECT_EQ(SplitText("a**b", "**"), (V{"a", "b"}));
}

TEST(Routines, VersionAtLeast) {
  struct Case {
    const char* minimum;
    const char* actual;
    bool result;
  };
  const Case cases[] = {
      {"5.0", "5.0", true},   {"5.1", "5.0", false},     {"5.0", "5.0.1", true}, {"5", "6", false},
      {"5", "5", false},      {"5.0.1", "5.0", false},   {"5.0", "5.1", true},   {"5.10", "5.9", false},
      {"5.01", "5.1", false}, {"3.2.1", "3.2.10", true}, {"", "1.0", true},      {"1.0", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VersionAtLeast(c.minimum, c.actual), c.result) << c.minimum << " vs " << c.actual;
  EXPECT_THROW(VersionAtLeast("5.a", "5.0"), VersionFormatError);
  EXPECT_THROW(VersionAtLeast("5.0", "5."), VersionFormatError);
  EXPECT_TRUE(VersionAtLeast("x", "5.0"));  // decided by the count before any piece is read
}

TEST(Routines, FileSizeOf) {
  TempDir t;
  writeFile(t / "f", std::string(12345, 'x'));
  EXPECT_EQ(FileSizeOf(t / "f"), 12345);
  EXPECT_THROW(FileSizeOf(t / "missing"), std::runtime_error);
  EXPECT_THROW(FileSizeOf(t.path()), std::runtime_error);
}

TEST(Routines, PortProbeFindsAListenerAndTheFirstFreePortIsChosen) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  EXPECT_TRUE(IsLocalPortInUse(port));
  ::close(fd);
  EXPECT_FALSE(IsLocalPortInUse(port));

  std::vector<int> asked;
  auto busyBelow30003 = [&](int p) {
    asked.push_back(p);
    return p < 30003;
  };
  EXPECT_EQ(ChooseLocalPort(busyBelow30003), 30003);
  EXPECT_EQ(asked, (std::vector<int>{30000, 30001, 30002, 30003}));
  EXPECT_EQ(ChooseLocalPort([](int) { return true; }), std::nullopt);
}

TEST(Routines, GuideText) {
  GuideText plain = guideTextOf("第一步\\r\\n第二步\\r\\n");
  EXPECT_FALSE(plain.html);
  EXPECT_EQ(plain.text, "第一步\r第二步\r");
  GuideText html = guideTextOf("<html><body>a\\r\\nb</body></html>");
  EXPECT_TRUE(html.html);
  EXPECT_EQ(html.text, "<html><body>a\\r\\nb</body></html>");
  EXPECT_EQ(guideTextOf("流程提示！").text, "流程提示！");
}
