// The program's log as the program writes it, built through its composition root against
// platform-sim: a project name from the server that holds a line break and a forged entry is
// logged as text within the line that takes it, through the login, the project list and the
// opening of that project; every line of the log file read back is one entry of its own.
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/text.h"
#include "core/http_sim.h"
#include "gui/main_window.h"
#include "support/program_fixture.h"
#include "support/testutil.h"

namespace fs = std::filesystem;
using namespace quenby;

namespace {

const std::string kForged = "2026-12-14 00:00:00000---error:FORGED";

// The simulator's classic HRPT package, listed under a name that holds CR LF and a log line.
std::string tenderList() {
  return R"({"reply":{"code":"200","data":[{"purchaseProjectName":"福州市数据中心设备采购项目\r\n)" + kForged +
         R"(","packageNo":"1","purchaseProjectCode":"FJZFCG-2024-1","purchaserMode":"公开招标",)"
         R"("castTime":"2024-06-18 09:30:00","updateVersion":"1","fileUpdated":"0","packageId":"PKG-CLASSIC-01",)"
         R"("gCA":"HRPT","encrypt_type":"1","encrypt_info":"","systemName":"政府采购供应商投标文件编辑客户端",)"
         R"("waterMarking":"0","qrCodeEnable":"0","projectType":"A","multiplePrice":"false",)"
         R"("caVersionCheckEnable":"0","caMinVersion":"1.0","caVersionTipsType":"1","caVersionTipsTitle":"",)"
         R"("caFactoryCheckEnable":"0","caFactoryTipsType":"1","caFactoryTipsTitle":"","caFactoryIndentCodes":"",)"
         R"("requestMethod":"0","bidforId":"BID-PKG-CLASSIC-01","pdfConfigStatus":"1","offerPdfName":"报价一览表",)"
         R"("pdfCountLimit":"-1","guideDescription":"","environmentVersion":"1","supplierName":"福州闽江数据科技有限公司",)"
         R"("signTips":"投标人公章","priceCheckType":"0","purchaserModeCode":"1","encryptSuccessTip":"投标文件加密成功！",)"
         R"("caKeyCheck":"0","cxfStampEnable":"1"}]}})";
}

// The raw bytes of every log file under the program folder.
std::string logBytes(const fs::path& program) {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(program / "log", ec))
    if (e.is_regular_file()) all += testutil::readFile(e.path());
  return all;
}

}  // namespace

TEST(ProgramLog, AServerNameWithALineBreakStaysInsideItsLine) {
  testutil::TempDir scenario;
  testutil::writeFile(scenario / "rf_getTenderList.json", tenderList());
  testsim::SimProcess sim({"--scenario", scenario.path().string()});
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};
  run.run([&](programtest::ProgramRun& r) {
    QTreeWidget* lv = r.window().projectList();
    ASSERT_EQ(lv->topLevelItemCount(), 1);
    const std::string caption = programtest::str(lv->topLevelItem(0)->text(0));
    ASSERT_NE(caption.find("\r\n" + kForged), std::string::npos) << caption;
    ASSERT_NO_FATAL_FAILURE(r.openPackage(caption));
    ASSERT_NO_FATAL_FAILURE(r.backToList());
  });

  const std::string bytes = logBytes(folder.program);
  ASSERT_FALSE(bytes.empty());
  // Lines end in CR LF, and nothing else breaks one: every line is one entry with its stamp.
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d{5}---.*)");
  size_t lines = 0;
  for (size_t start = 0, end; start < bytes.size(); start = end + 2, ++lines) {
    end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "the log ends inside a line";
    const std::string line = bytes.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    EXPECT_FALSE(line.starts_with(kForged)) << line;
    EXPECT_TRUE(std::regex_match(line, stamp)) << common::ansiToUtf8(line);
  }
  EXPECT_GT(lines, 0u);
  // The name is in the log, as text within the line that took it, in the log's code page.
  const std::string text = common::ansiToUtf8(bytes);
  EXPECT_NE(text.find("福州市数据中心设备采购项目\\x0d\\x0a" + kForged), std::string::npos) << text;
}
