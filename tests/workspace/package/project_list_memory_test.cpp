// A long project list is read and held without a copy of its size to spare: the heap this
// program uses is counted by its own operator new, so the test sees every byte the list takes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "common/json.h"
#include "workspace/package/project_list.h"

namespace {

std::atomic<long long> liveBytes{0}, peakBytes{0};

void counted(long long delta) {
  long long now = liveBytes.fetch_add(delta) + delta;
  long long peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// Every allocation carries its size in front of it, so that a free knows what it gives back.
void* operator new(size_t n) {
  auto* p = static_cast<size_t*>(std::malloc(n + 16));
  if (!p) throw std::bad_alloc();
  *p = n;
  counted(static_cast<long long>(n));
  return reinterpret_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  auto* base = reinterpret_cast<size_t*>(static_cast<char*>(p) - 16);
  counted(-static_cast<long long>(*base));
  std::free(base);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void* operator new[](size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

using namespace quenby;

namespace {

// A list reply as the platform sends it: rows of every member, each package with its own
// name, code and a guide text of a few hundred characters; the rest repeats from row to row.
std::string listReply(int rows) {
  std::string text = R"({"code":"200","msg":"成功","data":[)";
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    std::string guide = "采购项目" + n + "（第" + n + "包）投标文件编制流程：\\r\\n";
    for (int step = 1; step <= 6; ++step)
      guide += std::to_string(step) + ". 点击“标书应答”，在左侧目录中选择评审项，导入投标文件并标记起止页码；\\r\\n";
    if (i) text += ',';
    text += R"({"purchaseProjectName":"福州市采购项目)" + n + R"(","packageNo":")" + n +
            R"(","purchaseProjectCode":"FJZFCG-2024-)" + n +
            R"(","purchaserMode":"公开招标","castTime":"2024-06-18 09:30:00","updateVersion":"1",)"
            R"("fileUpdated":")" +
            std::string(i % 7 ? "0" : "1") + R"(","packageId":"PKG-)" + n +
            R"(","gCA":"HRPT","encrypt_type":"1","encrypt_info":"","systemName":"政府采购供应商投标文件编辑客户端",)"
            R"("waterMarking":"0","qrCodeEnable":"0","projectType":"A","multiplePrice":"false",)"
            R"("caVersionCheckEnable":"0","caMinVersion":"1.0","caVersionTipsType":"1","caVersionTipsTitle":"",)"
            R"("caFactoryCheckEnable":"0","caFactoryTipsType":"1","caFactoryTipsTitle":"","caFactoryIndentCodes":"",)"
            R"("requestMethod":")" +
            std::string(i % 2 ? "1" : "0") + R"(","bidforId":"BID-PKG-)" + n +
            R"(","pdfConfigStatus":"1","offerPdfName":"报价一览表","pdfCountLimit":"-1","guideDescription":")" + guide +
            R"(","environmentVersion":"1","supplierName":"福州闽江数据科技有限公司","signTips":"投标人公章",)"
            R"("priceCheckType":"0","purchaserModeCode":"1","encryptSuccessTip":"投标文件加密成功！","caKeyCheck":"0",)"
            R"("cxfStampEnable":"1"})";
  }
  return text + "]}";
}

}  // namespace

TEST(ProjectListMemory, ALongListIsReadRowByRowAndHeldOnce) {
  constexpr int kRows = 20000;
  const std::string text = listReply(kRows);
  const long long size = static_cast<long long>(text.size());

  const long long before = liveBytes.load();
  peakBytes.store(before);
  ProjectListReply read = readProjectListReply(text);
  const long long peak = peakBytes.load() - before;
  const long long held = liveBytes.load() - before;
  ASSERT_EQ(read.rows.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(read.reply.text("code"), "200");
  // A tree of the whole reply takes about five times its text, and rows of separate strings
  // more than the text again. Read row by row into one store of the distinct texts, the list
  // holds about half of its text and never needs more than the text's size on top of it.
  EXPECT_LT(held, size * 3 / 4) << "held " << held << " bytes for a reply of " << size;
  EXPECT_LT(peak, size * 2) << "needed " << peak << " bytes at once for a reply of " << size;

  // Every row as the element reads on its own.
  const common::Json whole = common::Json::parse(text);
  const auto& elements = whole.member("data")->items();
  for (size_t i = 0; i < elements.size(); i += 997) {
    const ProjectRow expected = projectRowOf(elements[i]).value();
    const ProjectRow row = read.rows.row(i);
    EXPECT_EQ(row.caption, expected.caption) << i;
    EXPECT_EQ(row.subItems, expected.subItems) << i;
    EXPECT_EQ(read.rows.versionChanged(i), expected.versionChanged()) << i;
  }
}
