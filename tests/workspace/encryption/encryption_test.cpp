// The classic and hosted encryption pipelines run as the program runs them (on a worker, every
// message on the main thread), over the software CA's HRPT frame, and their packages opened
// with outside tools only. Then each check's failure from a table of broken states, the undo,
// and the faults: the export subfolder, duplicate document names, a second start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "common/user_message.h"
#include "encryption_fixture.h"
#include "workspace/encryption/encryption_run.h"
#include "workspace/encryption/encryption_steps.h"
#include "workspace/encryption/encryption_undo.h"
#include "workspace/encryption/export_folder.h"
#include "workspace/package/package_identity.h"

namespace fs = std::filesystem;
using namespace quenby;
using namespace encfix;

namespace {

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every entry below the folder, hidden ones too, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    all[e.path().lexically_relative(folder).string()] = e.is_symlink()     ? "<link>"
                                                        : e.is_directory() ? "<folder>"
                                                                           : testutil::readFile(e.path());
  return all;
}

// The bar went forward through the run and never back, in many steps, and was full before the
// end set it to 0 again; the steps came in the order the run takes them.
void expectProgressForward(const FakeView& v, const std::map<std::string, double>& atStep,
                           const std::vector<std::string>& order) {
  const auto& seen = v.progressSeen;
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front().first, 0);
  EXPECT_EQ(seen.back().first, 0);
  double last = 0;
  std::set<double> distinct;
  for (size_t i = 1; i + 1 < seen.size(); ++i) {
    const double at = static_cast<double>(seen[i].first) / seen[i].second;
    EXPECT_GE(at, last) << "the bar went back at report " << i;
    last = at;
    distinct.insert(at);
  }
  EXPECT_EQ(last, 1.0);
  EXPECT_GE(distinct.size(), 30u);
  for (size_t i = 1; i < order.size(); ++i) {
    ASSERT_TRUE(atStep.count(order[i - 1]) && atStep.count(order[i])) << order[i];
    EXPECT_LT(atStep.at(order[i - 1]), atStep.at(order[i])) << order[i];
  }
}

// Where the bar stood when each step was first shown.
void noteProgressAtSteps(Bid& b, std::map<std::string, double>& atStep) {
  b.view.onStep = [&b, &atStep](const std::string& text) {
    if (!text.empty() && !atStep.count(text) && b.view.progressMaximum > 0)
      atStep[text] = static_cast<double>(b.view.progressPosition) / b.view.progressMaximum;
  };
}

// Valid UTF-8 throughout: no character cut in two.
bool wholeCharacters(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    if (length == 0 || i + length > s.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

std::string successText() {
  return "加密成功，请登录政府采购云平台进行投标文件上传，投标文件位于您设置的导出文件夹位置内（后缀为."
         "标书的文件）！\r\n\r\n"
         "请注意：开标解密时，请使用加密标书时使用的CA进行解密。";
}

void expectEncryptedState(Bid& b, bool hosted) {
  EXPECT_EQ(b.view.messages.back(), successText());
  EXPECT_EQ(hosted ? b.state.tvsaas.Tag : b.state.tv.Tag, 3);
  EXPECT_TRUE(b.package.encrypted());
  EXPECT_TRUE(b.view.visible[EncryptControl::imgEncrypt]);
  EXPECT_FALSE(b.view.enabled[EncryptControl::Pricesave]);
  EXPECT_FALSE(b.view.enabled[EncryptControl::PriceSeal]);
  EXPECT_FALSE(b.view.enabled[EncryptControl::ListView1]);
  EXPECT_TRUE(b.frame->toolsOff);
  EXPECT_TRUE(b.view.highlighted);
  EXPECT_EQ(hosted ? b.savedUpload : b.savedOutline, 1);
  EXPECT_EQ(b.view.offThread, 0) << "the view was called off the main thread";
  EXPECT_EQ(b.view.runningStates, (std::vector<bool>{true, false}));
  // Behind the success message the step panel says the run is done.
  ASSERT_FALSE(b.view.steps.empty());
  EXPECT_EQ(b.view.steps.back(), "加密完成");
}

// Every document the bid holds came out of the opened package byte for byte.
void expectDocumentsBack(Bid& b, const fs::path& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    fs::path p = b.bid / name;
    ASSERT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(testutil::readFile(folder / name) == b.documents.at(p.string())) << name;
  }
}

}  // namespace

TEST(Encryption, ClassicBidOfSeveralVolumesOpensAsTheBidOpeningWould) {
  Bid b;
  b.classicOutline();
  std::map<std::string, double> atStep;
  noteProgressAtSteps(b, atStep);
  ASSERT_TRUE(b.run(false));
  ASSERT_FALSE(b.view.messages.empty());
  expectEncryptedState(b, false);
  ASSERT_EQ(b.view.warnings.size(), 1u);  // the HRPT renewal warning
  EXPECT_EQ(b.recreated, 0);              // only the button re-creates the frame

  // The export subfolder: the documents and both packages, nothing half-written, and the
  // list of what the run wrote there.
  EXPECT_EQ(entries(b.exportSub()),
            (std::vector<std::string>{std::string(kExportListName), "price_fxbjb.pdf", "price_tbylb.pdf",
                                      "techDeviation.pdf", "技术响应文件.pdf",
                                      "福州测试有限公司-ZB-2024-011-20240506.070809.备用标书",
                                      "福州测试有限公司-ZB-2024-011-20240506.070809.标书", "资格证明文件.pdf"}));
  testutil::TempDir out;
  auto r = openLikeTheBidOpening(b.bidPackage(), b.backupPackage(), out.path(), false);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("volumes 7\n"), std::string::npos) << r.output;  // 6 MiB+ in 1 MiB blocks
  expectDocumentsBack(b, out / "docs" / "bid",
                      {"资格证明文件.pdf", "技术响应文件.pdf", "price_tbylb.pdf", "price_fxbjb.pdf",
                       "techDeviation.pdf"});
  EXPECT_EQ(testutil::readFile(out / "docs" / "bid" / "bookmark.ini"), testutil::readFile(b.data(".bookmark")));
  // The classic package holds exactly its files.
  auto des = entries(out / "des");
  EXPECT_EQ(std::count_if(des.begin(), des.end(), [](auto& n) { return n.rfind("加密.标书文件", 0) == 0; }), 7);
  for (const char* f : {"keyinfo.ini", "keyinfo.Encrypt", "keyt.txt", "offer.Encrypt", "unencrypt_bs_md5.ini"})
    EXPECT_TRUE(std::count(des.begin(), des.end(), f)) << f;
  EXPECT_EQ(des.size(), 12u);
  // Steps were shown as the run went.
  for (const char* s : {"正在检查资格证明签章...", "正在复制标书文件...", "正在压缩标书文件夹...",
                        "正在加密分卷文件...", "正在打包备用标书文件...", "正在压缩最终标书文件..."})
    EXPECT_TRUE(std::count(b.view.steps.begin(), b.view.steps.end(), s)) << s;
  expectProgressForward(b.view, atStep,
                        {"正在检查资格证明签章...", "正在检查技术部分签章...", "正在压缩标书文件夹...",
                         "正在解压标书文件...", "正在加密分卷文件...", "正在打包备用标书文件...",
                         "正在压缩最终标书文件..."});
}

TEST(Encryption, ClassicBidWithEveryAuthorityOpensWithItsHoldersKey) {
  for (const char* ca : {"FJCA_KT", "BJCA", "FJCA"}) {
    SCOPED_TRACE(ca);
    Bid b(false, ca);
    b.classicOutline(1500000);
    ASSERT_TRUE(b.run(false));
    ASSERT_FALSE(b.view.messages.empty());
    ASSERT_EQ(b.view.messages.back(), successText()) << b.frame->prompt.messages.size();
    EXPECT_TRUE(b.view.warnings.empty());  // the renewal warning is the HRPT key's
    std::string keyt = testutil::readFile(b.bid / "des" / "keyt.txt");
    EXPECT_EQ(keyt.rfind("KTCA", 0) == 0, std::string(ca) == "FJCA_KT");
    testutil::TempDir out;
    auto r = openLikeTheBidOpening(b.bidPackage(), b.backupPackage(), out.path(), false);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    expectDocumentsBack(b, out / "docs" / "bid", {"资格证明文件.pdf", "技术响应文件.pdf"});
  }
}

TEST(Encryption, ClassicBidThatFitsOneVolume) {
  Bid b;
  b.classicOutline(200000);
  b.policy.subSizeMb = 20;
  ASSERT_TRUE(b.run(false));
  expectEncryptedState(b, false);
  testutil::TempDir out;
  auto r = openLikeTheBidOpening(b.bidPackage(), b.backupPackage(), out.path(), false);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("volumes 1\n"), std::string::npos) << r.output;
  expectDocumentsBack(b, out / "docs" / "bid", {"资格证明文件.pdf", "技术响应文件.pdf", "price_fxbjb.pdf"});
}

TEST(Encryption, HostedBidGroupByGroupOpensAsTheBidOpeningWould) {
  Bid b(true);
  b.hostedTrees();
  std::map<std::string, double> atStep;
  noteProgressAtSteps(b, atStep);
  ASSERT_TRUE(b.run(true));
  expectEncryptedState(b, true);
  expectProgressForward(b.view, atStep,
                        {"正在打包标书文件...", "正在解压标书文件...", "正在加密分卷文件...", "打包备用标书文件...",
                         "打包标书文件..."});
  const std::string exported = b.bidPackage().string();
  EXPECT_EQ(b.controller->panel(), (EncryptPanel{"已加密", false, true, true, exported, false}));
  EXPECT_EQ(testutil::readFile(b.app / "despath.ini"), common::utf8ToAnsi(exported) + "\r\n");

  testutil::TempDir out;
  auto r = openLikeTheBidOpening(b.bidPackage(), b.backupPackage(), out.path(), true);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Groups in tree order: G1 (one document of 2 MiB: 3 volumes), G2, attachments, price tables.
  EXPECT_NE(r.output.find("group G1 3\ngroup G2 4\ngroup attachment 1\ngroup bidOpen 1\n"), std::string::npos)
      << r.output;
  expectDocumentsBack(b, out / "docs" / "G1", {"A1.pdf"});
  expectDocumentsBack(b, out / "docs" / "G2", {"B1.pdf", "B2.pdf"});
  expectDocumentsBack(b, out / "docs" / "attachment", {"C1.jpg"});
  expectDocumentsBack(b, out / "docs" / "bidOpen", {"price_tbylb.pdf", "price_fxbjb.pdf"});
  auto des = entries(out / "des");
  for (const char* f : {"bookmark.Encrypt", "offer.Encrypt", "price.Encrypt", "keyinfo.Encrypt", "keyt.txt"})
    EXPECT_TRUE(std::count(des.begin(), des.end(), f)) << f;
}

// A tender that asks for no attachment: "附件上传" without items is left out of the package; the
// other groups open as ever.
TEST(Encryption, HostedBidWithoutAttachmentsLeavesTheGroupOut) {
  Bid b(true);
  b.hostedTrees(200000);
  b.state.tvgz.remove(b.state.tvgz.top(1)->child(0));
  ASSERT_EQ(b.state.tvgz.top(1)->text(), "附件上传");
  ASSERT_TRUE(b.run(true));
  expectEncryptedState(b, true);
  testutil::TempDir out;
  auto r = openLikeTheBidOpening(b.bidPackage(), b.backupPackage(), out.path(), true);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("group G1 1\ngroup G2 1\ngroup bidOpen 1\nOK"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(out / "des" / "attachment.加密.标书文件"));
  expectDocumentsBack(b, out / "docs" / "G2", {"B1.pdf", "B2.pdf"});
}

// A long project name with a long organisation name: the export subfolder and the packages
// named within a folder entry's 255 bytes, and the bid opens.
TEST(Encryption, LongProjectAndOrganisationNamesEncryptAndOpen) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string project = repeat("福建省政务云运维服务采购项目", 4) + "数据中心";  // 60 characters
  for (int orgCharacters : {25, 90}) {
    SCOPED_TRACE(orgCharacters);
    Bid b;
    b.classicOutline(200000);
    b.policy.subSizeMb = 20;
    b.package.setNames(packageFolderName(project, "1"), b.bid, "1");
    b.row.caption = project;
    b.session.orgName = repeat("福州闽江数据科技", 12).substr(0, static_cast<size_t>(orgCharacters) * 3);
    ASSERT_TRUE(b.run(false));
    expectEncryptedState(b, false);
    const std::vector<std::string> subfolders = entries(b.exportFolder);
    ASSERT_EQ(subfolders.size(), 1u);
    EXPECT_EQ(subfolders[0], exportSubfolderName(project + "(1)", b.session.orgName));
    EXPECT_TRUE(subfolders[0].starts_with(project + "(1)")) << subfolders[0];
    EXPECT_EQ(subfolders[0].size(), 255u);  // 183 bytes of package name, the organisation cut, a digest
    fs::path bidPackage, backup;
    for (const std::string& name : entries(b.exportFolder / subfolders[0])) {
      EXPECT_LE(name.size(), 255u) << name;
      if (name.ends_with(".备用标书"))
        backup = b.exportFolder / subfolders[0] / name;
      else if (name.ends_with(".标书"))
        bidPackage = b.exportFolder / subfolders[0] / name;
    }
    ASSERT_FALSE(bidPackage.empty());
    ASSERT_FALSE(backup.empty());
    EXPECT_NE(bidPackage.filename().string().find("-ZB-2024-011-20240506.070809"), std::string::npos);
    testutil::TempDir out;
    auto r = openLikeTheBidOpening(bidPackage, backup, out.path(), false);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("OK"), std::string::npos) << r.output;
    expectDocumentsBack(b, out / "docs" / "bid", {"资格证明文件.pdf", "技术响应文件.pdf", "price_fxbjb.pdf"});
  }
}

// Names of the export subfolder and of the packages: within a folder entry's 255 bytes, cut
// only between characters, one folder per package, and never the package's bid folder name.
TEST(Encryption, LongNamesAreShortenedToFolderEntries) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* name;
    std::string package, org, expected;
  };
  const std::string cjk60 = repeat("采", 60) + "(1)";  // 183 bytes
  // The digests are the first 8 hex digits of the MD5 of package + "|" + organisation
  // (Python's hashlib over the UTF-8 bytes).
  // clang-format off
  const std::vector<Case> cases = {
      {"short names stay", "项目(1)", "公司", "项目(1)公司"},
      {"exactly at the limit with the organisation", repeat("采", 80) + "(1)", repeat("单", 4), repeat("采", 80) + "(1)" + repeat("单", 4)},
      {"no organisation: not the bid folder's name", "项目(1)", "", "项目(1)~f02a7ebd"},
      {"an organisation empty once cleaned", "项目(1)", "/:*", "项目(1)~f02a7ebd"},
      {"ASCII: the organisation cut", repeat("P", 200) + "(1)", repeat("O", 100), repeat("P", 200) + "(1)" + repeat("O", 43) + "~cae3c93d"},
      {"CJK: the organisation cut", cjk60, repeat("单", 25), cjk60 + repeat("单", 21) + "~dd4a1f47"},
      {"a package name of 253 bytes", repeat("P", 250) + "(1)", "采单", repeat("P", 246) + "~72cc7790"},
      {"a package name of 255 bytes", repeat("P", 252) + "(1)", "公司", repeat("P", 246) + "~4700e7dc"},
      {"a package name of 255 bytes, no organisation", repeat("P", 252) + "(1)", "", repeat("P", 246) + "~af795c68"},
      {"a package name over the limit", repeat("采", 90) + "(1)", "公司", repeat("采", 82) + "~f1ba6708"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = exportSubfolderName(c.package, c.org);
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(wholeCharacters(name)) << name;
    EXPECT_NE(name, c.package) << "the export subfolder would be the bid folder";
  }
  // Packages whose long names share their head stay apart, also when their bid folders were
  // cut to one name.
  const std::string head = repeat("福建省政务云运维服务采购项目", 6);  // 252 bytes
  std::set<std::string> folders;
  for (const std::string& package :
       {packageFolderName(head, "1"), packageFolderName(head, "2"), repeat("采", 80) + "甲(1)",
        repeat("采", 80) + "乙(1)", head + "甲(1)", head + "乙(1)"}) {
    for (const std::string& org : {repeat("单", 25), std::string()}) {
      const std::string name = exportSubfolderName(package, org);
      EXPECT_LE(name.size(), 255u) << package;
      EXPECT_TRUE(wholeCharacters(name)) << name;
      EXPECT_NE(name, package);
      folders.insert(name);
    }
  }
  EXPECT_EQ(folders.size(), 12u);
  // Only a name that cannot be a folder entry at all is refused.
  EXPECT_EQ(exportSubfolderPath("/e", cjk60, repeat("单", 25)), "/e/" + cjk60 + repeat("单", 21) + "~dd4a1f47");
  EXPECT_THROW(exportSubfolderPath("/e", "..", ""), EncryptStop);

  // The package name leaves room for ".备用标书", cuts the organisation first and keeps the
  // project code, the package number and the time stamp.
  const common::LocalTime at{2024, 5, 6, 7, 8, 9, 0};
  EXPECT_EQ(bidPackageName("福州测试有限公司", "ZB-2024-01", "1", at), "福州测试有限公司-ZB-2024-011-20240506.070809");
  for (const std::string& org : {repeat("单", 85), repeat("O", 300), repeat("单", 73) + "O"}) {
    const std::string name = bidPackageName(org, "ZB-2024-01", "1", at);
    EXPECT_LE((name + ".备用标书").size(), 255u) << name;
    EXPECT_TRUE(name.ends_with("-ZB-2024-011-20240506.070809")) << name;
    EXPECT_TRUE(wholeCharacters(name)) << name;
    EXPECT_EQ(name.substr(0, 3), org.substr(0, 3));
  }
  const std::string code = repeat("码", 90);
  const std::string longCode = bidPackageName("单位", code + "甲", "1", at);
  EXPECT_LE((longCode + ".备用标书").size(), 255u);
  EXPECT_TRUE(longCode.ends_with("-20240506.070809"));
  EXPECT_NE(longCode, bidPackageName("单位", code + "乙", "1", at));

  // A copy under a name of 255 bytes: its hidden temporary name is a folder entry too.
  testutil::TempDir t;
  testutil::writeFile(t / "a.pdf", "pdf");
  const std::string longest = repeat("采", 81) + "abcde.标书";
  ASSERT_EQ(longest.size(), 255u);
  EXPECT_EQ(copyFileOver((t / "a.pdf").string(), (t / longest).string()), std::nullopt);
  EXPECT_EQ(testutil::readFile(t / longest), "pdf");
  EXPECT_EQ(entries(t.path()), (std::vector<std::string>{"a.pdf", longest}));
}

TEST(Encryption, ClassicFailuresFromBrokenStatesEachShowTheirMessage) {
  struct Case {
    const char* name;
    std::function<void(Bid&)> breakIt;
    std::string message;    // empty: ends without a message; "*": the check's own message
    bool pastExportChoice;  // the run got past the export folder's choice and made its folders
  };
  const std::vector<Case> cases = {
      {"on the list page", [](Bid& b) { b.makeController(MainPage::List); }, "请到具体项目标书应答界面进行加密!",
       false},
      {"no row selected",
       [](Bid& b) {
         b.makeController();
         b.row.caption.clear();
         b.shell.row = nullptr;
       },
       "未选择投标项目!", false},
      {"no size limits", [](Bid& b) { b.policy.subSizeMb = 0; }, "获取标书大小参数异常，加密失败!", false},
      {"already encrypted", [](Bid& b) { b.state.tv.Tag = 3; },
       "此项目已经加密，请先撤销加密（撤销加密方法：右击红色已加密图标，点击撤销加密即可）!", false},
      {"method window closed",
       [](Bid& b) {
         b.policy.sealTools = sealToolsOf("1");
         b.view.methodAnswer = "0";
       },
       "未选择加密方式！", false},
      {"confirmation cancelled", [](Bid& b) { b.view.confirmAnswer = false; }, "", false},
      {"export folder cancelled", [](Bid& b) { b.view.exportAnswer.clear(); }, "未选择标书文件及PDF文件导出路径!",
       false},
      {"outline too small",
       [](Bid& b) {
         b.state.tv.clear();
         addNode(b.state.tv, nullptr, "报价部分", "99", 4, (b.bid / "price_fxbjb.pdf").string());
       },
       "应答项目树结构异常，请联系管理员！", true},
      {"item without response", [](Bid& b) { b.state.tv.top(1)->child(0)->request()->bookMark.clear(); },
       "“技术部分->技术参数”空白！请补充完整后重新加密！", true},
      {"part without document", [](Bid& b) { b.state.tv.top(0)->request()->bookMark.clear(); },
       "“资格证明”空白！请补充完整后重新加密！", true},
      {"no quotation PDF",
       [](Bid& b) {
         b.state.tv.top(2)->request()->bookMark = "x";
         b.state.tv.top(2)->child(1)->request()->bookMark = (b.bid / "price_tbylb.pdf").string();
       },
       "报价pdf不存在，加密失败！", true},
      {"quotation save fails",
       [](Bid& b) {
         b.state.Is_zgys = "1";
         b.priceSave = [] { return 0; };
       },
       "报价信息保存失败！", true},
      {"quotation not saved", [](Bid& b) { fs::remove(b.data(".price")); }, "报价未保存，加密失败！", true},
      {"quotation incomplete",
       [](Bid& b) { testutil::writeFile(b.data(".price"), R"({"SupplierBidForBO":{"OfferBO":[]}})"); },
       "报价数据缺失，请重新报价保存！", true},
      {"price PDF changed",
       [](Bid& b) {
         b.documents[(b.bid / "price_fxbjb.pdf").string()] = "changed";
         testutil::writeFile(b.bid / "price_fxbjb.pdf", "changed");
       },
       "*", true},
      {"document not sealed", [](Bid& b) { b.frame->unsealed.insert((b.bid / "技术响应文件.pdf").string()); },
       "技术部分-标书文件未盖章！", true},
      {"seal test fails", [](Bid& b) { b.frame->throwOnSealTest = true; }, "获取是否盖章失败！", true},
      {"deviation table without extension",
       [](Bid& b) { b.state.tv.top(3)->child(0)->request()->bookMark = (b.bid / "tech").string(); },
       "请检查偏离表PDF文件是否盖章！", true},
      {"document missing", [](Bid& b) { fs::remove(b.bid / "技术响应文件.pdf"); },
       "复制标书文件失败！\r\nNo such file or directory", true},
      {"bid above the total limit",
       [](Bid& b) {
         b.policy.totalSizeMb = 1;
         b.addDocument("技术响应文件.pdf", 2 << 20, 2);
       },
       "标书文件过大，超过限定大小1M，加密失败！", true},
      {"two documents of one name",
       [](Bid& b) {
         fs::create_directories(b.bid / "other");
         b.state.tv.top(1)->request()->bookMark = b.addDocument("资格证明文件.pdf", 1000, 9, b.bid / "other");
       },
       "two", true},
      {"backup package not copied to the export folder",
       [](Bid& b) {
         b.copying = [](const std::string& source) {
           if (source.ends_with(".备用标书")) fs::remove(source);
         };
         b.makeController();
       },
       "复制标书文件至导出文件夹失败！\r\nNo such file or directory", true},
      // What no step foresaw: the user reads our own sentence, the detail goes to the log.
      {"an unforeseen failure",
       [](Bid& b) {
         b.copying = [](const std::string&) { throw std::runtime_error("read /dev/sdb1: Input/output error"); };
         b.makeController();
       },
       std::string(common::kFailureMessage), true},
      {"an unforeseen failure with a sentence of ours",
       [](Bid& b) {
         b.copying = [](const std::string&) { throw common::UserMessage("签章控件不存在"); };
         b.makeController();
       },
       "签章控件不存在", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bid b;
    b.classicOutline(300000);
    // What an earlier run left in the export folder stays as it is.
    testutil::writeFile(b.exportFolder / "其他项目.pdf", "other");
    testutil::writeFile(b.exportSub() / "上次导出.标书", "earlier package");
    writeExportList(b.exportSub(), b.exportSub().filename().string());
    const auto exportBefore = snapshot(b.exportFolder);
    b.makeController();
    c.breakIt(b);
    const int tag = b.state.tv.Tag;
    std::string expected = c.message;
    if (expected == "two")
      expected = duplicateDocumentMessage((b.bid / "资格证明文件.pdf").string(),
                                          (b.bid / "other" / "资格证明文件.pdf").string());
    ASSERT_TRUE(b.run(false));
    if (expected == "*") {
      // The price-table check says why in its own words; the run ends there.
      ASSERT_EQ(b.view.messages.size(), 1u);
      EXPECT_NE(b.view.messages[0], successText());
    } else if (expected.empty()) {
      EXPECT_TRUE(b.view.messages.empty());
    } else {
      EXPECT_EQ(b.view.messages, std::vector<std::string>{expected});
    }
    EXPECT_EQ(b.state.tv.Tag, tag);
    EXPECT_FALSE(b.package.encrypted());
    EXPECT_EQ(b.savedOutline, 0);
    EXPECT_EQ(snapshot(b.exportFolder), exportBefore) << "the export folder changed";
    EXPECT_EQ(b.view.runningStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(b.view.offThread, 0);
    if (!c.pastExportChoice) {
      EXPECT_FALSE(fs::exists(b.bid / "des"));
    }
    // The imported documents are as they were.
    for (const auto& [path, bytes] : b.documents) {
      if (fs::exists(path)) {
        EXPECT_TRUE(testutil::readFile(path) == bytes) << path;
      }
    }
  }
}

TEST(Encryption, HostedFailuresFromBrokenStatesEachShowTheirMessage) {
  struct Case {
    const char* name;
    std::function<void(Bid&)> breakIt;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not in the seal step", [](Bid& b) { b.package.setHostedStep(HostedStep::Response); },
       "请到具体项目标书盖章界面进行加密!"},
      {"on the list page", [](Bid& b) { b.makeController(MainPage::List); }, "请到具体项目标书盖章界面进行加密!"},
      {"no size limits", [](Bid& b) { b.policy.totalSizeMb = 0; }, "获取标书大小参数异常，加密失败!"},
      {"already encrypted", [](Bid& b) { b.state.tvsaas.Tag = 3; },
       "此项目已经加密，请先撤销加密（撤销加密方法：右击红色已加密图标，点击撤销加密即可）!"},
      {"seal tree too small",
       [](Bid& b) {
         b.state.tvgz.clear();
         addNode(b.state.tvgz, nullptr, "投标文件", "100", 2, "");
       },
       "应答项目树结构异常，请联系管理员！"},
      {"item not answered", [](Bid& b) { b.state.tvgz.top(0)->child(0)->request()->bookMark.clear(); },
       "资格审查文件-未响应"},
      {"document not sealed", [](Bid& b) { b.frame->unsealed.insert((b.bid / "B1.pdf").string()); }, "商务文件-未盖章"},
      {"price PDF changed", [](Bid& b) { testutil::writeFile(b.bid / "price_tbylb.pdf", "changed"); },
       "报价PDF可能被篡改，请重新生成！"},
      {"price data missing",
       [](Bid& b) {
         b.state.tvgz.remove(b.state.tvgz.top(2)->child(1)->child(0));
         fs::remove(b.data(".subprice"));
       },
       "报价未保存，加密失败！"},
      {"group key with a separator", [](Bid& b) { b.state.tvgz.top(0)->child(0)->request()->requestId = "../G1"; },
       "标书文件分组编号异常，加密失败！"},
      {"bid package not copied to the export folder",
       [](Bid& b) {
         b.copying = [](const std::string& source) {
           if (source.ends_with(".标书")) fs::remove(source);
         };
         b.makeController();
       },
       "复制标书文件至导出文件夹失败！\r\nNo such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bid b(true);
    b.hostedTrees(200000);
    testutil::writeFile(b.exportSub() / "上次导出.标书", "earlier package");
    writeExportList(b.exportSub(), b.exportSub().filename().string());
    const auto exportBefore = snapshot(b.exportFolder);
    b.makeController();
    c.breakIt(b);
    const int tag = b.state.tvsaas.Tag;
    ASSERT_TRUE(b.run(true));
    EXPECT_EQ(b.view.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(b.state.tvsaas.Tag, tag);
    EXPECT_EQ(b.savedUpload, 0);
    EXPECT_EQ(snapshot(b.exportFolder), exportBefore) << "the export folder changed";
    EXPECT_FALSE(fs::exists(b.app / "despath.ini"));
    EXPECT_EQ(b.view.offThread, 0);
    EXPECT_FALSE(fs::exists(b.root / "G1.zip"));  // nothing outside the package folder
  }
}

// An editor saving a document in place while the run copies it: the file cut to nothing, then
// written again in 1 MiB steps. The run stops naming the file rather than package a torn copy,
// leaves the export folder alone, and the next run packages the document as saved.
TEST(Encryption, DocumentRewrittenInPlaceWhileCopiedStopsTheRun) {
  Bid b;
  b.classicOutline(300000);
  b.policy.subSizeMb = 20;
  const std::string doc = b.addDocument("技术响应文件.pdf", 64u << 20, 2);
  const std::string saved = randomBytes(64u << 20, 77);
  const auto exportBefore = snapshot(b.exportFolder);
  std::thread editor;
  b.copying = [&](const std::string& source) {
    if (source != doc || editor.joinable()) return;
    int fd = ::open(doc.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    editor = std::thread([fd, &saved] {
      for (size_t at = 0; at < saved.size(); at += 1u << 20)
        if (::write(fd, saved.data() + at, 1u << 20) != (1 << 20)) break;
      ::close(fd);
    });
  };
  b.makeController();
  ASSERT_TRUE(b.run(false));
  ASSERT_TRUE(editor.joinable()) << "the document was never copied";
  editor.join();
  EXPECT_EQ(b.view.messages, std::vector<std::string>{documentChangedMessage(doc)});
  EXPECT_NE(b.view.messages[0].find(doc), std::string::npos);
  EXPECT_EQ(b.state.tv.Tag, 1);
  EXPECT_EQ(snapshot(b.exportFolder), exportBefore);
  EXPECT_TRUE(testutil::readFile(doc) == saved);  // the editor's file, as it saved it

  b.copying = {};
  b.makeController();
  b.view.messages.clear();
  b.view.runningStates.clear();
  ASSERT_TRUE(b.run(false));
  ASSERT_EQ(b.view.messages.back(), successText());
  testutil::TempDir out;
  auto r = openLikeTheBidOpening(b.bidPackage(), b.backupPackage(), out.path(), false);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(testutil::readFile(out / "docs" / "bid" / "技术响应文件.pdf") == saved);
}

TEST(Encryption, UndoReturnsTheUnencryptedStateAndASecondRunSucceeds) {
  Bid b;
  b.classicOutline(200000);
  ASSERT_TRUE(b.run(false));
  ASSERT_EQ(b.state.tv.Tag, 3);
  ASSERT_TRUE(fs::exists(b.bid / "des"));
  // A link inside the working folders to the imported documents: the undo removes the link
  // and leaves what it points at.
  fs::create_directory_symlink(b.bid, b.bid / "des" / "link");
  b.controller->N2Click();
  for (const char* f : kEncryptionWorkFolders) EXPECT_FALSE(fs::exists(b.bid / f)) << f;
  for (const auto& [path, bytes] : b.documents) EXPECT_TRUE(testutil::readFile(path) == bytes) << path;
  EXPECT_EQ(b.state.tv.Tag, 1);
  EXPECT_FALSE(b.package.encrypted());
  EXPECT_FALSE(b.view.visible[EncryptControl::imgEncrypt]);
  EXPECT_FALSE(b.view.visible[EncryptControl::ButtonEllipse]);
  EXPECT_EQ(b.savedOutline, 2);
  EXPECT_TRUE(fs::exists(b.bidPackage()));  // the export folder stays

  b.view.messages.clear();
  b.view.runningStates.clear();
  b.savedOutline = 0;
  b.main.runUntil([] { return true; }, std::chrono::seconds(1));
  ASSERT_TRUE(b.run(false));
  expectEncryptedState(b, false);
}

TEST(Encryption, HostedPanelFollowsTheButtonTheRunAndTheUndo) {
  Bid b(true);
  b.hostedTrees(200000);
  b.makeController();
  // Not in the seal step and not allowed to start from the response step.
  b.package.setHostedStep(HostedStep::Response);
  b.controller->RightButton1Click();
  EXPECT_EQ(b.view.messages, std::vector<std::string>{std::string(kHostedNotInSealStep)});
  EXPECT_EQ(b.recreated, 0);
  // The response step that may go on: the seal step is entered first.
  b.policy.sealsRequired = false;  // "cxfStampEnable" "0"
  int entered = 0;
  b.enterSealStep = [&] { ++entered, b.package.setHostedStep(HostedStep::Seal); };
  b.makeController();
  b.controller->RightButton1Click();
  EXPECT_EQ(entered, 1);
  EXPECT_TRUE(b.view.hostedPage);
  EXPECT_EQ(b.view.panel, (EncryptPanel{"未加密", true, false, false, "", true}));
  EXPECT_EQ(b.recreated, 1);
  // A click into the empty path starts the run.
  b.view.messages.clear();
  b.controller->jmoutpathMouseDown();
  ASSERT_TRUE(b.main.runUntil([&] { return !b.controller->running() && b.view.runningStates.size() == 2; }));
  ASSERT_EQ(b.view.messages.back(), successText());
  b.controller->JMPathClick();
  EXPECT_EQ(b.files.shown, std::vector<std::string>{b.bidPackage().string()});
  // Shown again later: the state and the path from "despath.ini".
  b.makeController();
  b.controller->RightButton1Click();
  EXPECT_EQ(b.view.panel.state, "已加密");
  EXPECT_EQ(b.view.panel.path, b.bidPackage().string() + "\r\n");
  EXPECT_FALSE(b.view.panel.pathEnabled);
  b.controller->CXJMNEWClick();
  EXPECT_EQ(b.view.panel, (EncryptPanel{"未加密", true, false, false, b.bidPackage().string() + "\r\n", false}));
  EXPECT_EQ(b.state.tvsaas.Tag, 1);
  EXPECT_EQ(b.savedUpload, 2);
}

// The classic button runs the pipeline; the frame is made anew once the run has ended, however
// it ended, so that the next step finds no document open in it.
TEST(Encryption, TheClassicButtonReCreatesTheFrameAfterTheRunWhateverItsEnd) {
  for (bool confirmed : {true, false}) {
    SCOPED_TRACE(confirmed ? "encrypted" : "stopped at the confirmation");
    Bid b;
    b.classicOutline(200000);
    b.view.confirmAnswer = confirmed;
    b.makeController();
    b.controller->RightButton1Click();
    ASSERT_TRUE(b.main.runUntil([&] { return !b.controller->running() && b.view.runningStates.size() == 2; }));
    EXPECT_EQ(b.recreated, 1);
    EXPECT_EQ(b.package.encrypted(), confirmed);
    EXPECT_EQ(b.state.tv.Tag, confirmed ? 3 : 1);
  }
}

// A package whose row's request method is neither "0" nor "1" is shown in the classic
// workspace, but the button encrypts nothing: it only makes the frame anew. So is the program
// before any row was chosen.
TEST(Encryption, APackageOfNeitherWorkflowIsNotEncryptedByTheButton) {
  for (std::string method : {"2", "", "01"}) {
    SCOPED_TRACE("request method \"" + method + "\"");
    Bid b;
    b.classicOutline(200000);
    b.package.setRequestMethod(method);
    b.row.subItems[siRequestMethod] = method;
    b.makeController();
    b.controller->RightButton1Click();
    EXPECT_FALSE(b.controller->running());
    b.main.runUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(b.recreated, 1);
    EXPECT_TRUE(b.view.messages.empty());
    EXPECT_TRUE(b.view.runningStates.empty());
    EXPECT_FALSE(b.package.encrypted());
    EXPECT_EQ(b.state.tv.Tag, 1);
    EXPECT_EQ(b.savedOutline, 0);
    EXPECT_EQ(b.view.visible.count(EncryptControl::imgEncrypt), 0u);
    EXPECT_TRUE(fs::is_empty(b.exportFolder));
  }
}

// "打开文件所在位置" where no file manager takes the folder: the user is shown the path instead,
// and the reason goes to the log. A window gone before the answer hears nothing.
TEST(Encryption, TheFileLocationNoFileManagerTakesIsShownAsItsPath) {
  struct Case {
    const char* what;
    std::optional<std::string> failure;
    bool controllerGone;
    bool told;
  } cases[] = {
      {"a file manager shows it", std::nullopt, false, false},
      {"none takes the folder", "xdg-open 退出码 3", false, true},
      {"the window closed meanwhile", "xdg-open 退出码 3", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bid b(true);
    const std::string exported = (b.exportFolder / "测试项目(1)福州测试有限公司" / "福州-ZB-2024-01.标书").string();
    testutil::writeFile(b.app / "despath.ini", common::utf8ToAnsi(exported) + "\r\n");
    b.package.setEncrypted(true);
    b.files.failure = c.failure;
    b.makeController();
    b.controller->RightButton1Click();
    ASSERT_TRUE(b.view.panel.openShown);
    b.controller->JMPathClick();
    EXPECT_EQ(b.files.shown, std::vector<std::string>{exported});
    if (c.controllerGone) b.controller.reset();
    b.main.runUntil([] { return false; }, std::chrono::seconds(1));
    if (c.told) {
      EXPECT_EQ(b.view.messages,
                std::vector<std::string>{"没有找到可以打开文件夹的文件管理器。加密后的标书文件位于：\n" + exported});
      EXPECT_EQ(std::count(b.log.begin(), b.log.end(), "error:文件所在位置未能打开:" + exported + ",xdg-open 退出码 3"),
                1);
    } else {
      EXPECT_TRUE(b.view.messages.empty());
    }
  }
}

TEST(Encryption, DespathThatCannotBeWrittenLeavesPanelAndStateAgreeing) {
  Bid b(true);
  b.hostedTrees(200000);
  fs::create_directories(b.app / "despath.ini");  // a folder where the file should go
  ASSERT_TRUE(b.run(true));
  EXPECT_EQ(b.view.messages.back(), successText());
  EXPECT_EQ(b.state.tvsaas.Tag, 3);
  EXPECT_EQ(b.controller->panel().state, "已加密");
  EXPECT_EQ(b.controller->panel().path, b.bidPackage().string());
}

TEST(Encryption, ARunCannotBeStartedTwiceAndThePageServerRefusesSavesMeanwhile) {
  Bid b;
  b.classicOutline(200000);
  b.makeController();
  bool secondStarted = true, activeDuring = false;
  // While the first message box is open the run is still going.
  b.view.onMessage = [&](const std::string&) {
    if (!b.controller->running()) return;
    activeDuring = encryptionRunActive();
    secondStarted = b.controller->EncryptBidClassic();
  };
  b.state.tv.Tag = 3;  // stops at its first check with a message
  ASSERT_TRUE(b.run(false));
  EXPECT_TRUE(activeDuring);
  EXPECT_FALSE(secondStarted);
  EXPECT_FALSE(encryptionRunActive());
}

TEST(Encryption, ExportSubfolderStaysInsideTheChosenFolder) {
  testutil::TempDir t;
  fs::create_directories(t / "export" / "keep");
  testutil::writeFile(t / "export" / "keep" / "a.txt", "a");
  testutil::writeFile(t / "outside.txt", "o");
  const std::string exportFolder = (t / "export").string();
  // Separators and dots from the server are cleaned out; what is left is one plain entry.
  EXPECT_EQ(exportSubfolderPath(exportFolder, "项目(1)", "../x"), exportFolder + "/项目(1)..x");
  EXPECT_EQ(exportSubfolderPath(exportFolder + "/", "a/b", "c"), exportFolder + "/abc");
  for (auto [pkg, org] : {std::pair{"", ""}, {"..", ""}, {".", "."}, {"/", ".."}}) {
    SCOPED_TRACE(std::string(pkg) + "|" + org);
    try {
      exportSubfolderPath(exportFolder, pkg, org);
      ADD_FAILURE() << "accepted";
    } catch (const EncryptStop& s) {
      EXPECT_EQ(s.message, kExportNameInvalidMessage);
    }
  }
  // Only an entry directly below the export folder is ever used.
  EXPECT_THROW(ExportStaging(exportFolder, exportFolder), EncryptStop);
  EXPECT_THROW(ExportStaging(exportFolder, (t / "outside.txt").string()), EncryptStop);
  const std::string sub = exportFolder + "/sub";
  fs::create_directory_symlink(t / "export" / "keep", sub);
  // Filled and dropped (a failed run): the export folder as it was.
  const auto before = snapshot(t / "export");
  {
    ExportStaging staging(exportFolder, sub);
    testutil::writeFile(fs::path(staging.folder()) / "a.pdf", "staged");
  }
  EXPECT_EQ(snapshot(t / "export"), before);
  // A link at the subfolder's name is the supplier's: the commit refuses, naming it, and
  // leaves the link and what it points to as they were.
  {
    ExportStaging staging(exportFolder, sub);
    testutil::writeFile(fs::path(staging.folder()) / "new.pdf", "n");
    try {
      staging.commit();
      ADD_FAILURE() << "committed over a link";
    } catch (const EncryptStop& s) {
      EXPECT_EQ(s.message, exportSubfolderTakenMessage(sub));
    }
  }
  EXPECT_EQ(snapshot(t / "export"), before);
  // Committed where the name is free: the staged folder in place of the subfolder.
  fs::remove(sub);
  {
    ExportStaging staging(exportFolder, sub);
    testutil::writeFile(fs::path(staging.folder()) / "new.pdf", "n");
    EXPECT_EQ(staging.commit(), std::nullopt);
  }
  EXPECT_TRUE(fs::is_directory(sub) && !fs::is_symlink(sub));
  EXPECT_EQ(entries(sub), (std::vector<std::string>{kExportListName, "new.pdf"}));
  EXPECT_EQ(entries(t / "export"), (std::vector<std::string>{"keep", "sub"}));
  EXPECT_TRUE(fs::exists(t / "export" / "keep" / "a.txt"));
  EXPECT_TRUE(fs::exists(t / "outside.txt"));
}

// A list that cannot be put in place gives the system's own text, as every other step of the
// export does, and the export folder stays as it was.
TEST(Encryption, AnExportListThatCannotBeWrittenGivesTheSystemsText) {
  testutil::TempDir t;
  const std::string exportFolder = (t / "export").string(), sub = exportFolder + "/sub";
  testutil::writeFile(fs::path(sub) / "old.pdf", "old");
  writeExportList(sub, "sub");
  const auto before = snapshot(t / "export");
  {
    ExportStaging staging(exportFolder, sub);
    testutil::writeFile(fs::path(staging.folder()) / "new.pdf", "n");
    // A folder of that name: the finished list cannot be renamed over it.
    testutil::writeFile(fs::path(staging.folder()) / kExportListName / "x", "x");
    EXPECT_EQ(staging.commit(), systemErrorText(EISDIR));
  }
  EXPECT_EQ(snapshot(t / "export"), before);
}

TEST(Encryption, ClearFolderTreeFollowsNoLinkOutOfTheFolder) {
  testutil::TempDir t;
  testutil::writeFile(t / "outside" / "doc.pdf", "keep");
  testutil::writeFile(t / "des" / "a" / "b.txt", "x");
  fs::create_directory_symlink(t / "outside", t / "des" / "a" / "dirlink");
  fs::create_symlink(t / "outside" / "doc.pdf", t / "des" / "filelink");
  fs::create_directory_symlink(t / "outside", t / "undes");
  ClearFolderTree((t / "des").string());
  ClearFolderTree((t / "undes").string());  // the folder itself a link: only the link goes
  EXPECT_FALSE(fs::exists(t / "des"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "undes")));
  EXPECT_EQ(testutil::readFile(t / "outside" / "doc.pdf"), "keep");
  ClearFolderTree((t / "missing").string());  // nothing reported
}

TEST(Encryption, MakeFileKeyDrawsEveryCharacterUniformlyFromTheAlphabet) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::map<char, int> seen;
  std::set<std::string> keys;
  const int runs = 20000;
  for (int i = 0; i < runs; ++i) {
    std::string k = MakeFileKey();
    ASSERT_EQ(k.size(), 8u);
    for (char c : k) {
      ASSERT_NE(alphabet.find(c), std::string::npos) << c;
      ++seen[c];
    }
    keys.insert(k);
  }
  EXPECT_EQ(keys.size(), static_cast<size_t>(runs));  // no repeats from a clock seed
  // Chi-square over 62 cells, 61 degrees of freedom: far below 120 unless biased.
  double expected = runs * 8.0 / 62, chi = 0;
  for (char c : alphabet) chi += (seen[c] - expected) * (seen[c] - expected) / expected;
  EXPECT_LT(chi, 120.0);
}
