// Times getalltypefxbjbPdf the way the client calls it: load libFolioset.so, look the export
// up, call it, free the result, unload. Writes the CP936 fixtures of an N-row quotation table
// and an HTML page with the same cells for the browser reference.
//
//   reports_call_bench LIBRARY WORKDIR ROWS ITERATIONS
// prints "ours_ms=<median> result=<text>" and leaves WORKDIR/ours.pdf.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <jpeglib.h>  // after <cstdio>: it needs FILE

#include "common/text.h"
#include "reports/folioset_api.h"

namespace {

// The file is truncated first. A failed open is not reported.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Writes a 64×64 greyscale checkerboard of 8-pixel squares. If the file cannot be opened, nothing
// is written and nothing is reported.
void WriteJpeg(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = 64;
  cinfo.image_height = 64;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(64);
  for (int y = 0; y < 64; ++y) {
    // For example, x=9,y=0 gives (1+0)%2=1, a black pixel (0), while x=0,y=0 gives white (255).
    for (int x = 0; x < 64; ++x) row[x] = ((x / 8 + y / 8) % 2) ? 0 : 255;
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

struct Cells {
  std::string name, num, price, total;
};

// For i=3: num "4", price "1021.50", total 1021×4 → "4084.50".
Cells RowCells(int i) {
  return {"激光打印机型号" + std::to_string(i), std::to_string(1 + i % 9), std::to_string(1000 + 7 * i) + ".50",
          std::to_string((1000 + 7 * i) * (1 + i % 9)) + ".50"};
}

// Groups the whole part in threes from the right: "4084.50" puts a comma before the digit at k=1,
// where 4−1=3, giving "4,084.50". The amount needs a point, and RowCells always supplies one.
std::string FormatWithCommas(const std::string& amount) {
  size_t point = amount.find('.');
  std::string whole = amount.substr(0, point), out;
  for (size_t k = 0; k < whole.size(); ++k) {
    if (k > 0 && (whole.size() - k) % 3 == 0) out += ',';
    out += whole[k];
  }
  return out + amount.substr(point);
}

// The same cells go into the JSON fixtures and into the HTML table. The HTML shows the amounts
// with separators, while the JSON keeps them plain.
void WriteFixtures(const std::string& dir, int rows) {
  std::string offers;
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
      "body{font-family:'AR PL SungtiL GB';margin:0}"
      "h1{font-size:20pt;font-weight:normal;text-align:center;margin:60px 0 30px}"
      "p{font-size:9pt;margin:6px 50px}"
      "table{border-collapse:collapse;margin-left:50px;font-size:7pt}"
      "td,th{border:1px solid #000;height:35px;text-align:center;font-weight:normal}"
      "td.m{text-align:right}"
      "</style></head><body><h1>分项报价表</h1>"
      "<p>采购编号：ZC-2024-0815</p><p>项目名称：市政府办公设备采购项目</p><p>包号：2</p>"
      "<p>投标人名称：某某科技有限公司</p>"
      "<table><tr><th style=\"width:150px\">货物名称</th><th style=\"width:100px\">数量</th>"
      "<th style=\"width:100px\">单价（元）</th><th style=\"width:120px\">总价（元）</th></tr>";
  for (int i = 1; i <= rows; ++i) {
    Cells c = RowCells(i);
    // Commas go only between entries, so zero rows leave OfferBO empty.
    if (i > 1) offers += ",";
    offers += R"({"detailType":"goods","name":")" + c.name + R"(","num":")" + c.num + R"(","price":")" + c.price +
              R"(","total":")" + c.total + R"("})";
    html += "<tr><td>" + c.name + "</td><td>" + c.num + "</td><td class=\"m\">" + FormatWithCommas(c.price) +
            "</td><td class=\"m\">" + FormatWithCommas(c.total) + "</td></tr>";
  }
  html +=
      "</table><p style=\"margin-left:380px\">投标人（盖章）：</p>"
      "<p style=\"margin-left:401px\">日期：2024-05-06</p></body></html>";
  std::string bid = R"({"SupplierBidForBO":{"Project":{"projectCode":"ZC-2024-0815",)"
                    R"("projectName":"市政府办公设备采购项目","pageNum":"2"},)"
                    R"("Delivery":{"deliveryDate":"30日","deliveryAddress":"甲地"},)"
                    R"("offerSum":"1.00","OfferBO":[)" +
                    offers + "]}}";
  std::string head = R"({"goods":[{"width":"150","title":"货物名称","value":"name"},)"
                     R"({"width":"100","title":"数量","value":"num"},)"
                     R"({"width":"100","title":"单价（元）","value":"price","money":"true"},)"
                     R"({"width":"120","title":"总价（元）","value":"total","money":"true"}]})";
  // The two JSON fixtures are converted from UTF-8; the HTML stays UTF-8 to match its meta
  // charset.
  WriteFile(dir + "/bid.price", common::utf8ToAnsi(bid));
  WriteFile(dir + "/bid.head", common::utf8ToAnsi(head));
  WriteFile(dir + "/table.html", html);
  // The image lands in the same folder that is passed to the call as its sixth argument.
  WriteJpeg(dir + "/ewm.jpg");
}

// One call as the client makes it; returns the result text.
std::string CallOnce(const std::string& library, const std::vector<std::u16string>& args) {
  // Loading and unloading on every call puts the library's load cost inside each timing. RTLD_NOW
  // resolves every symbol at load.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::string("cannot load: ") + dlerror();
  auto fn = reinterpret_cast<Folioset_Wide9Fn>(dlsym(handle, "getalltypefxbjbPdf"));
  auto release = reinterpret_cast<Folioset_FreeStringFn>(dlsym(handle, "Folioset_FreeString"));
  std::string text = "export missing";
  // If either export is absent, nothing is called and the text stays "export missing".
  if (fn && release) {
    char16_t* result = fn(args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(), args[4].c_str(),
                          args[5].c_str(), args[6].c_str(), args[7].c_str(), args[8].c_str());
    text = result ? common::utf16ToUtf8(result) : "null result";
    // The result is copied to UTF-8 before the library's own function frees it.
    release(result);
  }
  dlclose(handle);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: reports_call_bench LIBRARY WORKDIR ROWS ITERATIONS\n";
    return 2;
  }
  const std::string library = argv[1], dir = argv[2];
  const int rows = std::stoi(argv[3]), iterations = std::max(1, std::stoi(argv[4]));
  WriteFixtures(dir, rows);
  std::vector<std::u16string> args;
  // The nine arguments follow the export's parameter order and are converted to UTF-16 once,
  // outside the timing.
  for (const std::string& a :
       {dir + "/bid.price", dir + "/ours.pdf", dir + "/bid.head", std::string("02"), std::string("某某科技有限公司"),
        dir, std::string("2024-05-06"), std::string("投标人（盖章）"), std::string("1")})
    args.push_back(common::utf8ToUtf16(a));
  std::vector<double> times;
  std::string result;
  for (int i = 0; i < iterations; ++i) {
    auto start = std::chrono::steady_clock::now();
    result = CallOnce(library, args);
    auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    // A non-empty result text is a failure. It stops further iterations, so the median covers the
    // timings taken so far and the exit code is 1.
    if (!result.empty()) break;
  }
  std::sort(times.begin(), times.end());
  // For an even count this is the upper middle value, e.g. index 2 of 4.
  std::printf("ours_ms=%.2f result=%s\n", times[times.size() / 2], result.c_str());
  return result.empty() ? 0 : 1;
}
