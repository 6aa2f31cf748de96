// What the exports of libFolioset.so accept before they write: the thing standing at the
// output path, output paths that no file name can spell, and column widths that would reach
// past the page. The library is loaded with dlopen for each call, as the client does; the
// oracles are the file system (lstat), qpdf and pdftotext's word boxes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "jpeg_fixture.h"
#include "pdf_probe.h"
#include "reports/folioset_api.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using reports_test::Library;
using testutil::run;
using testutil::shellQuote;

const std::string kLibrary = reports_test::LibraryPath();

// ---- Calling as the client does: load, call, free the result, unload ----

// Wide arguments as given, so that a test can hand over texts no UTF-8 string holds.
std::string CallWide(const std::string& name, const std::vector<std::u16string>& w) {
  Library lib;
  if (!lib) return "<no library>";
  auto release = reinterpret_cast<Folioset_FreeStringFn>(lib.Symbol("Folioset_FreeString"));
  void* fn = lib.Symbol(name.c_str());
  if (!fn || !release) return "<no export " + name + ">";
  char16_t* result = nullptr;
  if (w.size() == 9)
    result = reinterpret_cast<Folioset_Wide9Fn>(fn)(w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str(),
                                                    w[4].c_str(), w[5].c_str(), w[6].c_str(), w[7].c_str(),
                                                    w[8].c_str());
  else if (w.size() == 8)
    result = reinterpret_cast<Folioset_Wide8Fn>(fn)(w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str(),
                                                    w[4].c_str(), w[5].c_str(), w[6].c_str(), w[7].c_str());
  else
    result = reinterpret_cast<Folioset_Wide7Fn>(fn)(w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str(),
                                                    w[4].c_str(), w[5].c_str(), w[6].c_str());
  if (!result) return "<null result>";
  std::string text = common::utf16ToUtf8(result);
  release(result);
  return text;
}

// 8-bit arguments as the bytes given.
std::string CallAnsi(const std::string& name, const std::vector<std::string>& a) {
  Library lib;
  if (!lib) return "<no library>";
  void* fn = lib.Symbol((name + "_PChar").c_str());
  if (!fn) return "<no export " + name + "_PChar>";
  const char* result = nullptr;
  if (a.size() == 9)
    result = reinterpret_cast<Folioset_Ansi9Fn>(fn)(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(),
                                                    a[4].c_str(), a[5].c_str(), a[6].c_str(), a[7].c_str(),
                                                    a[8].c_str());
  else if (a.size() == 8)
    result = reinterpret_cast<Folioset_Ansi8Fn>(fn)(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(),
                                                    a[4].c_str(), a[5].c_str(), a[6].c_str(), a[7].c_str());
  else
    result = reinterpret_cast<Folioset_Ansi7Fn>(fn)(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(),
                                                    a[4].c_str(), a[5].c_str(), a[6].c_str());
  return result ? common::ansiToUtf8(result) : "<null result>";
}

// ---- Inputs: the client's files, CP936 ----

void WriteAnsi(const fs::path& path, const std::string& utf8) { testutil::writeFile(path, common::utf8ToAnsi(utf8)); }

const char* kPriceFile = R"({"SupplierBidForBO": {
    "Project": {"projectCode": "ZC-2024-0815", "projectName": "办公设备采购", "pageNum": "2"},
    "Package": {"projectCode": "ZC-2024-0815", "projectName": "办公设备采购", "packageNum": "02",
                "packageName": "打印设备包"},
    "Delivery": {"deliveryDate": "30日内", "deliveryAddress": "采购人指定地点"},
    "offerSum": "2469.00",
    "Price": [{"methodName": "总价", "offerPrice": "2469.00", "methodDesc": "元"}],
    "Title": "{\"goods\": [{\"title\": \"货物名称\", \"value\": \"name\"}]}",
    "OfferBO": [{"detailType": "goods", "name": "激光打印机", "num": "2"}]}})";

const char* kHeadFile = R"({"goods": [{"width": "150", "title": "货物名称", "value": "name"},
                                      {"width": "100", "title": "数量", "value": "num"}]})";

std::string DeviationFile(const std::vector<int>& widths) {
  static const char* kTitles[] = {"序号", "响应", "偏离"};
  static const char* kFields[] = {"no", "offered", "deviation"};
  std::string title;
  for (size_t j = 0; j < widths.size(); ++j)
    title += std::string(j ? ", " : "") + R"({"title": ")" + kTitles[j] + R"(", "width": )" +
             std::to_string(widths[j]) + R"(, "field": ")" + kFields[j] + R"("})";
  return R"({"supplierDeviation": {
    "project": {"projectCode": "ZC-2024-0815", "projectName": "办公设备采购"},
    "package": {"packageNum": "02", "packageName": "打印设备包"},
    "title": [)" +
         title + R"(],
    "deviationResp": [{"no": "1", "offered": "35页", "deviation": "无"}]}})";
}

// The inputs in one folder, the outputs in another, so that what a call leaves beside its
// output is all there is in that folder.
class ExportChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kLibrary)) << kLibrary;
    for (const char* tool : {"qpdf", "pdftotext"}) ASSERT_TRUE(testutil::haveTool(tool)) << tool;
    inputs = dir / "输入";
    fs::create_directories(inputs);
    reports_test::WriteQrJpeg(inputs / "ewm.jpg");
    WriteAnsi(inputs / "pkg.price", kPriceFile);
    WriteAnsi(inputs / "pkg.head", kHeadFile);
    WriteAnsi(inputs / "deviation.json", DeviationFile({40, 100, 60}));
  }

  std::string In(const char* name) const { return (inputs / name).string(); }

  // Every export's arguments (UTF-8) with the output path left empty, to be filled in.
  struct Export {
    std::string name;
    std::vector<std::string> args;
  };
  std::vector<Export> Exports() const {
    const std::string folder = inputs.string(), date = "2024-05-06", label = "投标人（盖章）";
    return {
        {"gettbylbPdfbyfile", {In("pkg.price"), "", "1", "1", "某某公司", "开标一览表", folder, date, label}},
        {"getalltypefxbjbPdf", {In("pkg.price"), "", In("pkg.head"), "01", "某某公司", folder, date, label, "1"}},
        {"getalltypefxbjbPdfsaas", {In("pkg.price"), "", "01", "开标一览表", "某某公司", "", date, label}},
        {"getDeviationPdf", {In("deviation.json"), "", "技术偏离表", "某某公司", "", date, label}},
    };
  }

  std::string Wide(const Export& e, const std::u16string& output) const {
    std::vector<std::u16string> w;
    for (const std::string& a : e.args) w.push_back(common::utf8ToUtf16(a));
    w[1] = output;
    return CallWide(e.name, w);
  }
  std::string Ansi(const Export& e, const std::string& outputBytes) const {
    std::vector<std::string> a;
    for (const std::string& s : e.args) a.push_back(common::utf8ToAnsi(s));
    a[1] = outputBytes;
    return CallAnsi(e.name, a);
  }

  testutil::TempDir dir;
  fs::path inputs;
};

// What stands at a path, the path's last link not followed: its type and inode, and for a
// link its text and the type and inode of what it leads to.
struct Standing {
  mode_t type = 0;
  ino_t inode = 0;
  std::string linkText;
  mode_t targetType = 0;
  ino_t targetInode = 0;
  bool operator==(const Standing&) const = default;
};

Standing At(const fs::path& path) {
  Standing s;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return s;
  s.type = st.st_mode & S_IFMT;
  s.inode = st.st_ino;
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    s.linkText = fs::read_symlink(path, ec).string();
    if (stat(path.c_str(), &st) == 0) {
      s.targetType = st.st_mode & S_IFMT;
      s.targetInode = st.st_ino;
    }
  }
  return s;
}

std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

bool SoundPdf(const fs::path& pdf) {
  auto check = run("qpdf --check " + shellQuote(pdf.string()) + " 2>&1");
  return check.exitCode == 0 && check.output.find("No syntax or stream encoding errors") != std::string::npos;
}

void MakeSocket(const fs::path& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  close(fd);  // the socket file stays
}

TEST_F(ExportChecksTest, OnlyARegularFileOrANewNameIsWrittenAtTheOutputPath) {
  struct Case {
    const char* name;
    // Lays what the case needs in `folder` and returns the output path.
    std::function<fs::path(const fs::path& folder)> make;
    bool written;
  };
  // A device of our own only where we may make one, with the numbers of the null device:
  // nothing may write to it, and would nothing come of it if something did.
  const bool root = geteuid() == 0;
  // clang-format off
  const std::vector<Case> cases = {
      {"a new name", [](const fs::path& f) { return f / "新.pdf"; }, true},
      {"a regular file", [](const fs::path& f) { testutil::writeFile(f / "旧.pdf", "old"); return f / "旧.pdf"; },
       true},
      // A link to a regular file is followed: the file it leads to is replaced, the link stays.
      {"a link to a regular file",
       [](const fs::path& f) {
         testutil::writeFile(f / "target.pdf", "old");
         fs::create_symlink("target.pdf", f / "link.pdf");
         return f / "link.pdf";
       }, true},
      {"a FIFO", [](const fs::path& f) { mkfifo((f / "fifo.pdf").c_str(), 0600); return f / "fifo.pdf"; }, false},
      {"a folder",
       [](const fs::path& f) {
         fs::create_directory(f / "dir.pdf");
         testutil::writeFile(f / "dir.pdf" / "inside", "x");
         return f / "dir.pdf";
       }, false},
      {"a socket", [](const fs::path& f) { MakeSocket(f / "s.pdf"); return f / "s.pdf"; }, false},
      {"a link to the null device",
       [](const fs::path& f) { fs::create_symlink("/dev/null", f / "null.pdf"); return f / "null.pdf"; }, false},
      {"a link to a FIFO",
       [](const fs::path& f) {
         mkfifo((f / "fifo").c_str(), 0600);
         fs::create_symlink("fifo", f / "to-fifo.pdf");
         return f / "to-fifo.pdf";
       }, false},
      {"a link to a folder",
       [](const fs::path& f) {
         fs::create_directory(f / "dir");
         fs::create_symlink("dir", f / "to-dir.pdf");
         return f / "to-dir.pdf";
       }, false},
      {"a link to nothing",
       [](const fs::path& f) { fs::create_symlink("nowhere.pdf", f / "dangling.pdf"); return f / "dangling.pdf"; },
       false},
  };
  // clang-format on
  std::vector<Case> all = cases;
  if (root)
    all.push_back({"a device",
                   [](const fs::path& f) {
                     mknod((f / "dev.pdf").c_str(), S_IFCHR | 0600, makedev(1, 3));
                     return f / "dev.pdf";
                   },
                   false});

  int n = 0;
  for (const Case& c : all) {
    for (const Export& e : Exports()) {
      for (bool eightBit : {false, true}) {
        const std::string what = std::string(c.name) + ", " + e.name + (eightBit ? "_PChar" : "");
        const fs::path folder = dir / ("out" + std::to_string(n++));
        fs::create_directory(folder);
        const fs::path output = c.make(folder);
        const Standing before = At(output);
        const std::set<std::string> listing = Listing(folder);
        ASSERT_TRUE(c.written || before.type != 0) << what;

        const std::string result = eightBit ? Ansi(e, common::utf8ToAnsi(output.string()))
                                            : Wide(e, common::utf8ToUtf16(output.string()));

        std::set<std::string> expected = listing;  // nothing left beside it
        if (c.written) expected.insert(output.filename().string());
        EXPECT_EQ(Listing(folder), expected) << what;
        if (c.written) {
          EXPECT_EQ(result, "") << what;
          EXPECT_TRUE(SoundPdf(output)) << what;
          if (before.type == S_IFLNK) {
            const Standing after = At(output);
            EXPECT_EQ(after.type, S_IFLNK) << what;
            EXPECT_EQ(after.inode, before.inode) << what;
            EXPECT_EQ(after.linkText, before.linkText) << what;
            EXPECT_EQ(after.targetType, S_IFREG) << what;
          } else {
            EXPECT_EQ(At(output).type, S_IFREG) << what;
          }
        } else {
          EXPECT_EQ(result.rfind("Error:", 0), 0u) << what << ": " << result;
          EXPECT_TRUE(At(output) == before) << what;
          if (before.type == S_IFDIR) {
            EXPECT_EQ(Listing(output), std::set<std::string>{"inside"}) << what;
          }
        }
      }
    }
  }
  // The null device itself is still what it was.
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A path the caller cannot have meant as a file name gets no file under a name it did not
// give: a lone surrogate in a wide path, bytes that are not CP936 in an 8-bit one.
TEST_F(ExportChecksTest, AnOutputPathNoFileNameCanSpellIsRefused) {
  const fs::path folder = dir / "out";
  fs::create_directory(folder);
  const std::u16string loneSurrogate = common::utf8ToUtf16(folder.string()) + u"/表" + u'\xD800' + u".pdf";
  const std::string notCp936 = common::utf8ToAnsi(folder.string()) + "/bad\xFF\xFF.pdf";
  for (const Export& e : Exports()) {
    std::string result = Wide(e, loneSurrogate);
    EXPECT_EQ(result.rfind("Error:", 0), 0u) << e.name << ": " << result;
    result = Ansi(e, notCp936);
    EXPECT_EQ(result.rfind("Error:", 0), 0u) << e.name << "_PChar: " << result;
    EXPECT_TRUE(fs::is_empty(folder)) << e.name << " left " << fs::directory_iterator(folder)->path();
  }
  // A missing input is still reported first, as it is for any output path.
  auto deviation = Exports()[3];
  deviation.args[0] = In("没有.json");
  EXPECT_EQ(Wide(deviation, loneSurrogate), In("没有.json") + "文件没找到！");
}

// ---- Column widths ----

// The words pdftotext finds on page 1, with their boxes in points from the top left.
struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;
};

std::vector<Word> Words(const std::string& pdf) {
  std::string html = run("pdftotext -bbox -f 1 -l 1 " + shellQuote(pdf) + " -").output;
  std::regex word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> words;
  for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it)
    words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return words;
}

// Widths from the server that do not fit in the table's 500 points share them in proportion
// instead of pushing columns off the page; widths that fit are laid as given.
TEST_F(ExportChecksTest, DeviationColumnsWiderThanThePageShareItsWidth) {
  struct Case {
    std::vector<int> widths;
    std::vector<double> centres;  // of the columns, where their titles and values stand
  };
  const Case cases[] = {
      {{300, 300, 60}, {163.5, 390.5, 527}},  // edges 50 | 277 | 504 | 550
      {{250, 250, 60}, {161.5, 384.5, 523}},  // the last would have no width: 50 | 273 | 496 | 550
      // A width below nothing counts as none, and a column keeps a character's width:
      // 50 | 57 | 467 | 550.
      {{-100, 300, 60}, {53.5, 262, 508.5}},
      {{300, 190, 60}, {200, 445, 545}},  // fits, the last column 10 wide: as given
      {{5000}, {300}},                    // one column spans the table, whatever its width
  };
  static const char* kTitles[] = {"序号", "响应", "偏离"};
  int n = 0;
  for (const Case& c : cases) {
    std::string what;
    for (int w : c.widths) what += std::to_string(w) + " ";
    const fs::path data = dir / ("widths" + std::to_string(n) + ".json");
    const fs::path out = dir / ("widths" + std::to_string(n++) + ".pdf");
    WriteAnsi(data, DeviationFile(c.widths));
    auto e = Exports()[3];
    e.args[0] = data.string();
    ASSERT_EQ(Wide(e, common::utf8ToUtf16(out.string())), "") << what;
    EXPECT_TRUE(SoundPdf(out)) << what;

    const std::vector<Word> words = Words(out.string());
    for (size_t j = 0; j < c.widths.size(); ++j) {
      // A title wider than its column breaks between its characters: its first line stands for it.
      auto title = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == kTitles[j]; });
      if (title == words.end())
        title = std::find_if(words.begin(), words.end(),
                             [&](const Word& w) { return w.text == std::string(kTitles[j]).substr(0, 3); });
      if (title == words.end()) {
        ADD_FAILURE() << what << kTitles[j] << " not found";
        continue;
      }
      EXPECT_NEAR((title->xMin + title->xMax) / 2, c.centres[j], 2.0) << what << kTitles[j];
    }
    // Nothing of the table (header and row, y 260 to 305) stands outside the page.
    for (const Word& w : words)
      if (w.yMin >= 260 && w.yMax <= 305) {
        EXPECT_GE(w.xMin, 0) << what << w.text;
        EXPECT_LE(w.xMax, 595) << what << w.text;
      }
  }
}

std::string Times(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// Every table whose columns take the server's widths keeps them on the page: laid as given
// while they fit, sharing the table's 500 points (none under a character) once they do not.
// The column edges are read from the header's outlines, every word of every page must lie
// inside the page, and every character of the rows' values must be there.
TEST_F(ExportChecksTest, ColumnsFromTheServersWidthsStayOnThePage) {
  // Each column shows one character of its own in the first row; in the second, the last
  // column holds a long text of "末" that runs over lines (and pages, when its column is narrow).
  static const std::vector<std::string> kMarks = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬"};
  const int kLongText = 60;
  struct Case {
    const char* what;
    bool quotation;  // else the deviation table
    std::vector<int> widths;
    std::vector<double> rights;  // the columns' right edges, from x 50
  };
  const std::vector<int> atTheLimit = {60, 60, 60, 60, 60, 60, 60, 60, 65};
  const std::vector<int> justOver = {60, 60, 60, 60, 60, 60, 60, 60, 66};
  const std::vector<int> nineOf70(9, 70);
  const std::vector<double> nineOf70Shared = {105, 161, 216, 272, 327, 383, 438, 494, 550};
  // clang-format off
  const Case cases[] = {
      {"quotation fits, ending at the page's edge", true, atTheLimit,
       {110, 170, 230, 290, 350, 410, 470, 530, 595}},
      {"quotation just over", true, justOver, {104, 159, 214, 269, 324, 379, 434, 489, 550}},
      {"quotation nine of 70", true, nineOf70, nineOf70Shared},
      {"quotation one huge column", true, {70, 70, 100000, 70}, {57, 64, 543, 550}},
      {"quotation one column wider than the page", true, {600}, {550}},
      {"deviation fits, the last column 1 wide", false, {250, 249, 60}, {300, 549, 550}},
      {"deviation just over", false, {250, 250, 60}, {273, 496, 550}},
      {"deviation nine of 70", false, nineOf70, nineOf70Shared},
      {"deviation one huge column", false, {70, 100000, 70}, {57, 543, 550}},
  };
  // clang-format on
  int n = 0;
  for (const Case& c : cases) {
    const size_t count = c.widths.size();
    std::string columns, first = R"({"detailType": "goods")", second = first;
    for (size_t j = 0; j < count; ++j) {
      const std::string field = "v" + std::to_string(j);
      columns += std::string(j ? ", " : "") + R"({"title": "第)" + std::to_string(j + 1) + R"(列", "width": )" +
                 std::to_string(c.widths[j]) + R"(, ")" + (c.quotation ? "value" : "field") + R"(": ")" + field +
                 R"("})";
      first += R"(, ")" + field + R"(": ")" + kMarks[j] + R"(")";
      second += R"(, ")" + field + R"(": ")" + (j + 1 == count ? Times("末", kLongText) : kMarks[j]) + R"(")";
    }
    const std::string rows = first + "}, " + second + "}";
    const fs::path data = dir / ("server-widths" + std::to_string(n) + ".json");
    const fs::path head = dir / ("server-widths" + std::to_string(n) + ".head");
    const fs::path out = dir / ("server-widths" + std::to_string(n++) + ".pdf");
    Export e = Exports()[c.quotation ? 1 : 3];
    if (c.quotation) {
      std::string bid = kPriceFile;
      const size_t offers = bid.find(R"("OfferBO": [)");
      bid = bid.substr(0, offers) + R"("OfferBO": [)" + rows + "]}}";
      WriteAnsi(data, bid);
      WriteAnsi(head, R"({"goods": [)" + columns + "]}");
      e.args[2] = head.string();
    } else {
      WriteAnsi(data, R"({"supplierDeviation": {
          "project": {"projectCode": "ZC-2024-0815", "projectName": "办公设备采购"},
          "package": {"packageNum": "02", "packageName": "打印设备包"},
          "title": [)" + columns +
                          R"(], "deviationResp": [)" + rows + "]}}");
    }
    e.args[0] = data.string();
    const std::string result = Wide(e, common::utf8ToUtf16(out.string()));
    EXPECT_EQ(result, "") << c.what;
    if (!result.empty()) continue;
    EXPECT_TRUE(SoundPdf(out)) << c.what;

    // The header's cells: the rectangles on page 1 from y 260.
    std::vector<double> lefts, rights;
    for (const reports_test::Rule& r : reports_test::PdfRules(out))
      if (r.page == 1 && std::abs(r.y1 - 260) < 0.5) {
        lefts.push_back(r.x1);
        rights.push_back(r.x2);
      }
    std::vector<double> expectedLefts = {50};
    expectedLefts.insert(expectedLefts.end(), c.rights.begin(), c.rights.end() - 1);
    EXPECT_EQ(lefts, expectedLefts) << c.what;
    EXPECT_EQ(rights, c.rights) << c.what;

    const std::vector<reports_test::PageSize> pages = reports_test::PdfPageSizes(out);
    std::string shown;
    for (const reports_test::Word& w : reports_test::PdfWords(out)) {
      ASSERT_TRUE(w.page >= 1 && w.page <= static_cast<int>(pages.size())) << c.what;
      const reports_test::PageSize& page = pages[w.page - 1];
      EXPECT_TRUE(w.x1 >= 0 && w.x2 <= page.width && w.y1 >= 0 && w.y2 <= page.height)
          << c.what << ": " << w.text << " at " << w.x1 << "-" << w.x2 << " on page " << w.page;
      shown += w.text;
    }
    auto times = [&](const std::string& mark) {
      int k = 0;
      for (size_t at = shown.find(mark); at != std::string::npos; at = shown.find(mark, at + 1)) ++k;
      return k;
    };
    for (size_t j = 0; j < count; ++j)
      EXPECT_EQ(times(kMarks[j]), j + 1 == count ? 1 : 2) << c.what << ": " << kMarks[j];
    EXPECT_EQ(times("末"), kLongText) << c.what;
  }
}

}  // namespace
