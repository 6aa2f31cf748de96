/*
 * Sets up, in a temporary directory, the folders the price code reads: a data folder whose files
 * are named by the package key plus an extension, and a bid folder named after the project.
 * RecordingUi keeps every message in order so tests compare them exactly, and WriteAnsi stores the
 * UTF-8 source text as CP936 bytes, the encoding the quotation files use. The three JSON texts are
 * a classic quotation, its column heads, and a hosted quotation whose heads sit inside it as a
 * JSON string. A test builds a ProgramFolder and, when it needs them, calls InstallRealLibrary and
 * WriteClassicData before the code under test.
 */
#pragma once
// A program folder for the price-table tests: data folder, bid folder with the QR picture,
// the package's quotation files in CP936.
#include <filesystem>
#include <string>

#include "../../reports/jpeg_fixture.h"
#include "common/text.h"
#include "core/open_package.h"
#include "core/program_paths.h"
#include "support/testutil.h"
#include "workspace/price/folioset_binding.h"
#include "workspace/price/price_ui.h"

namespace pricetest {

namespace fs = std::filesystem;

struct RecordingUi : quenby::IPriceUi {
  std::vector<std::string> messages;
  // Plain messages are kept exactly as shown.
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  // Errors are kept as caption, ": ", then text, so a test can tell them from plain messages by
  // the prefix.
  void ShowError(const std::string& text, const std::string& caption) override {
    messages.push_back(caption + ": " + text);
  }
};

// Converts UTF-8 to CP936 before writing, so Chinese text in the constants lands in the file the
// way the client stores it.
inline void WriteAnsi(const fs::path& path, const std::string& utf8) {
  testutil::writeFile(path, common::utf8ToAnsi(utf8));
}

inline const char* kPriceFile = R"({"SupplierBidForBO": {
  "Project": {"projectCode": "ZC-2024-0815", "projectName": "市政府办公设备采购项目", "pageNum": "2"},
  "Package": {"packageName": "打印设备包", "priceMode": "0"},
  "Delivery": {"deliveryDate": "合同签订后30日内", "deliveryAddress": "采购人指定地点"},
  "offerSum": "2469.00",
  "Price": [{"methodName": "总价", "offerPrice": "2469.00", "methodDesc": "元"}],
  "OfferBO": [{"detailType": "goods", "name": "激光打印机", "num": "2", "price": "1234.5", "total": "2469.00"}]}})";

inline const char* kHeadFile = R"({"goods": [
  {"width": "150", "title": "货物名称", "value": "name"}, {"width": "100", "title": "数量", "value": "num"},
  {"width": "100", "title": "单价（元）", "value": "price", "money": "true"},
  {"width": "120", "title": "总价（元）", "value": "total", "money": "true"}]})";

// Title is a JSON document stored as a string value, not as a nested object, so the code must
// parse it a second time.
inline const char* kHostedFile = R"({"SupplierBidForBO": {
  "Project": {"pageNum": "2"},
  "Package": {"projectCode": "ZC-2024-0815", "projectName": "市政府办公设备采购项目", "packageNum": "02", "packageName": "打印设备包"},
  "Delivery": {"deliveryDate": "合同签订后30日内", "deliveryAddress": "采购人指定地点"},
  "offerSum": "2469.00",
  "Title": "{\"goods\": [{\"title\": \"货物名称\", \"value\": \"name\"}, {\"title\": \"数量\", \"value\": \"num\"}, {\"title\": \"总价（元）\", \"value\": \"total\", \"money\": \"true\"}]}",
  "OfferBO": [{"detailType": "goods", "name": "激光打印机", "num": "2", "price": "1234.5", "total": "2469.00"}]}})";

class ProgramFolder {
 public:
  // The data folder is created before setIdentity points the package at it, and the bid folder
  // before setNames names it.
  ProgramFolder() {
    fs::create_directories(dir.path() / "data");
    bidFolder = dir.path() / "bid" / "市政府办公设备采购项目(02)";
    fs::create_directories(bidFolder);
    package.setIdentity("PKG01", "SUP0001-PKG01", dir.path() / "data");
    package.setNames("市政府办公设备采购项目(02)", bidFolder, "");
    package.setOfferTableName("开标一览表");
    session.supplierId = "SUP0001";
    session.supplierName = "某某科技有限公司";
    session.serverTime = "2024-05-06 10:00:00";
    policy.signTips = "投标人（盖章）";
    policy.purchaserModeCode = "1";
  }
  // What the tables print of the session and the package.
  quenby::PriceTableTexts texts() const { return quenby::priceTableTexts(session, policy); }

  // The key here is written out again and must match the second argument of setIdentity; a test
  // that changes that key must keep it the same, as the QR test does.
  fs::path data(const std::string& ext) const { return dir.path() / "data" / ("SUP0001-PKG01" + ext); }
  // Nothing exists at this path until InstallRealLibrary, which lets tests run the no-library path
  // by not calling it.
  fs::path library() const { return dir.path() / "libFolioset.so"; }

  // Links the built library from QUENBY_DIST_DIR; create_symlink throws if the link already
  // exists, so call it at most once per folder.
  void InstallRealLibrary() const { fs::create_symlink(fs::path(QUENBY_DIST_DIR) / "libFolioset.so", library()); }
  void WriteClassicData() const {
    WriteAnsi(data(".price"), kPriceFile);
    WriteAnsi(data(".head"), kHeadFile);
    // The QR picture goes into the bid folder, where the tables print it.
    reports_test::WriteQrJpeg(bidFolder / "ewm.jpg");
  }

  // Declared first so it is constructed before paths, which is initialised from dir.path().
  testutil::TempDir dir;
  quenby::ProgramPaths paths{dir.path()};
  fs::path bidFolder;
  quenby::Session session;
  quenby::ServerPolicy policy;
  quenby::OpenPackage package;
};

}  // namespace pricetest
