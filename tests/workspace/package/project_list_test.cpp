// Project list rows, the package identity and the main window's small routines.
#include "workspace/package/project_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "common/text.h"
#include "support/testutil.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/tree_file.h"
#include "workspace/package/workspace_routines.h"

namespace fs = std::filesystem;
using namespace quenby;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// Parses JSON text into the element shape that projectRowOf takes.
common::Json element(const std::string& json) { return common::Json::parse(json); }

// A missing row fails the test but still returns an empty row, so the checks after it go on
// running.
ProjectRow rowOf(const std::string& json) {
  auto r = projectRowOf(element(json));
  EXPECT_TRUE(r.has_value());
  return r.value_or(ProjectRow{});
}

}  // namespace

// Each sub-item index maps to one member. The two version slots, siVersionShown and
// siUpdateVersion, are both filled from updateVersion.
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
  // The caption comes from purchaseProjectName, which is not among the sub-items.
  e.set("purchaseProjectName", "福州市数据中心设备采购项目");
  // Every other member gets "v-" plus its own name, so a value placed in the wrong slot shows up
  // at once.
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
  // With fileUpdated absent, both version slots hold the same plain text.
  EXPECT_EQ(r[siVersionShown], "3");
  EXPECT_EQ(r[siUpdateVersion], "3");
}

// Absent members take fixed defaults, and a null systemName counts as absent and becomes "". Only
// packageId keeps the value given.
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

// fileUpdated absent or "0" keeps the version plain. "1" and "yes" both add the mark and set
// versionChanged. siUpdateVersion holds "2" in all four cases.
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

// Elements with no purchaseProjectName and non-objects such as 7 are skipped, and order is kept.
// data may also be a string of JSON. A missing data member, or text that does not parse, gives no
// rows.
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

// The reply bytes are written unchanged, without re-encoding, to PojectList.json. The copy in
// PojectListBak is named from the supplier id, "PojectList" and the fourteen-digit time stamp of
// when.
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
  // The main list file is still overwritten when the backup copy is refused.
  EXPECT_EQ(readFile(t / "data" / "PojectList.json"), "x");
  EXPECT_FALSE(fs::exists(t / "evil_PojectList_20240520090307.json"));
  // The refused copy leaves exactly one log line.
  EXPECT_EQ(logs.size(), 1u);
}

// ---- package identity ----

TEST(PackageIdentity, SanitizeRemovesTheNineCharactersOnly) {
  EXPECT_EQ(SanitizeFileName("a\\b/c:d*e?f\"g<h>i|j"), "abcdefghij");
  EXPECT_EQ(SanitizeFileName("项目 (一) .pdf"), "项目 (一) .pdf");
  // A name made only of removed characters becomes empty.
  EXPECT_EQ(SanitizeFileName("///"), "");
}

// packageIdbak is the packageId, and packageKey is the supplier id and packageId joined by "-".
// packageName is the cleaned caption plus "(packageNo)", so "A/B:C" with "1" becomes "ABC(1)", and
// bidFolder is root/packageName.
TEST(PackageIdentity, KeyNameAndBidFolderOfARow) {
  ProjectRow r = rowOf(R"({"purchaseProjectName":"A/B:C","packageNo":"1","packageId":"PKG-7"})");
  PackageIdentity id = packageIdentityOf("SUP0001", r, "/home/u/标书目录");
  EXPECT_EQ(id.packageIdbak, "PKG-7");
  EXPECT_EQ(id.packageKey, "SUP0001-PKG-7");
  EXPECT_EQ(id.packageName, "ABC(1)");
  EXPECT_EQ(id.bidFolder, "/home/u/标书目录/ABC(1)");
  EXPECT_EQ(id.packageNo, "1");
}

// A packageId that contains "..", "/" or "\", or a packageNo with a NUL byte, throws rather than
// naming a path.
TEST(PackageIdentity, ServerNamesThatWouldEscapeAreRefused) {
  const char* ids[] = {"../../etc", "a/b", "a\\b"};
  for (const char* bad : ids) {
    common::Json e = element(R"({"purchaseProjectName":"P","packageNo":"1"})");
    e.set("packageId", bad);
    EXPECT_THROW(packageIdentityOf("SUP", projectRowOf(e).value(), "/b"), UnsafePackageNameError) << bad;
  }
  common::Json e = element(R"({"purchaseProjectName":"P","packageId":"ok"})");
  // The three-character length keeps the NUL inside the string.
  e.set("packageNo", std::string("1\0x", 3));
  EXPECT_THROW(packageIdentityOf("SUP", projectRowOf(e).value(), "/b"), UnsafePackageNameError);
  // A name made only of removed characters still names a folder below the bid folder.
  ProjectRow dots = rowOf(R"({"purchaseProjectName":"../..","packageNo":"/","packageId":"ok"})");
  // "../.." cleans to "....", and "/" cleans to "", so the folder is "....()", one ordinary entry
  // under /b.
  EXPECT_EQ(packageIdentityOf("SUP", dots, "/b").bidFolder, "/b/....()");
}

// The digests were taken with Python's hashlib (MD5 of the cleaned whole name in UTF-8).
TEST(PackageIdentity, AnOverlongNameIsShortenedWithADigestOfTheWholeName) {
  // Builds n copies of s for the long-name cases.
  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // name is the folder name used now. earlier is the cut that packageIdentityOf reports as
  // earlierFolderName when the name was shortened.
  struct Case {
    const char* what;
    std::string caption, packageNo, name, earlier;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"a short name stays", "短", "1", "短(1)", "短(1)"},
      {"255 bytes exactly stay", repeat("采", 84), "6", repeat("采", 84) + "(6)", repeat("采", 84) + "(6)"},
      {"CJK cut between characters", repeat("采", 120), "12", repeat("采", 80) + "~a346aacf(12)", repeat("采", 83) + "(12)"},
      {"ASCII cut", repeat("P", 300), "1", repeat("P", 243) + "~786e2b13(1)", repeat("P", 252) + "(1)"},
      {"same head, other end: 甲", repeat("采", 100) + "甲", "1", repeat("采", 81) + "~71fac786(1)", repeat("采", 84) + "(1)"},
      {"same head, other end: 乙", repeat("采", 100) + "乙", "1", repeat("采", 81) + "~5f549dc6(1)", repeat("采", 84) + "(1)"},
      {"measured and hashed once cleaned", repeat("采/", 90), "1", repeat("采", 81) + "~40712f09(1)", repeat("采", 84) + "(1)"},
      {"a package number too long to keep", "项目", repeat("9", 300), "项目(" + repeat("9", 239) + "~fb22652c", "项目(" + repeat("9", 300) + ")"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // For these cases, the shortened name cuts only between whole characters and adds "~" plus 8
    // hex digits of the whole cleaned name. The "甲" and "乙" names share their earlier cut but get
    // different new names.
    const std::string name = packageFolderName(c.caption, c.packageNo);
    EXPECT_EQ(name, c.name);
    // Every new name fits in kMaxFileNameBytes and passes isSafeFileName, including the long
    // packageNo case, where the closing parenthesis is cut: 7 + 239 + 9 = 255 bytes.
    EXPECT_TRUE(name.size() <= kMaxFileNameBytes && isSafeFileName(name)) << name.size();
    EXPECT_EQ(earlierPackageFolderName(c.caption, c.packageNo), c.earlier);
  }
  // The identity knows the earlier name only where it differs.
  ProjectRow fits = rowOf(R"({"purchaseProjectName":"短","packageNo":"1","packageId":"P"})");
  // A name that was never cut gives an empty earlierFolderName.
  EXPECT_EQ(packageIdentityOf("S", fits, "/b").earlierFolderName, "");
  common::Json e = element(R"({"packageNo":"1","packageId":"P"})");
  e.set("purchaseProjectName", repeat("采", 120));
  PackageIdentity id = packageIdentityOf("S", projectRowOf(e).value(), "/b");
  EXPECT_EQ(id.packageName, packageFolderName(repeat("采", 120), "1"));
  EXPECT_EQ(id.bidFolder, "/b/" + id.packageName);
  EXPECT_EQ(id.earlierFolderName, repeat("采", 84) + "(1)");
}

namespace {

// A tree file of the package whose nodes name these documents (a review item's marks too).
void writeTreeNaming(const fs::path& file, TreeFileKind kind, const std::vector<std::string>& bookMarks) {
  // Builds a node record whose bookMark is the text the document readers look at.
  auto record = [](const std::string& name, const std::string& bookMark) {
    auto r = std::make_unique<TRequest>();
    r->requestName = name;
    r->bookMark = bookMark;
    return r;
  };
  TreeModel tree;
  TreeNode* part = tree.add(nullptr, "资格审查", record("资格审查", ""));
  // A review item whose bookMark holds page marks rather than a path.
  tree.add(part, "评审项", record("评审项", "1-3;5-5"));
  for (const std::string& b : bookMarks) tree.add(part, "文件", record("文件", b));
  saveTreeFile(file, tree, kind, {"/opt/quenby/Quenby", 1, "BF-1", 0});
}

// The classic document list naming one import (stored name, MD5), in the system code page.
void writeFileListNaming(const fs::path& file, const std::string& stored, const std::string& md5) {
  // The first entry is the import placeholder with an empty MD5. The second names the stored file
  // and the MD5 of the file chosen.
  writeFile(file, common::utf8ToAnsi(R"({"data":[{"caption":"导入标书文件...","subitems":"导入标书文件...",)"
                                     R"("uptime":"","filemd5":""},{"caption":"资格证明.pdf","subitems":")" +
                                     stored + R"(","uptime":"2024-05-20 09:30:00","filemd5":")" + md5 + R"("}]})"));
}

constexpr const char* kDocumentA = "A的文件";
constexpr const char* kDocumentAMd5 = "548100b137b05970be17aeda6213d10e";  // md5sum of kDocumentA

}  // namespace

// Earlier builds gave two long names sharing their head one folder. The package whose own
// working files claim that folder keeps it; any other gets its own.
TEST(PackageIdentity, AFolderUnderTheEarlierCutNameStaysWithThePackageWhoseFilesClaimIt) {
  // 100 × "采" plus "甲" is too long, so earlierFolderName (84 × "采" plus "(1)") differs from the
  // new name. Each case lays files and then lets settleBidFolder choose between the two folders.
  std::string caption;
  for (int i = 0; i < 100; ++i) caption += "采";
  caption += "甲";
  common::Json e = element(R"({"packageNo":"1","packageId":"PKG-A"})");
  e.set("purchaseProjectName", caption);
  const ProjectRow row = projectRowOf(e).value();
  enum Folder { New, Earlier };
  struct Case {
    const char* what;
    std::function<void(const fs::path& data, const fs::path& earlier, const fs::path& fresh)> lay;
    Folder expected;
  };
  // This must equal the packageKey that packageIdentityOf gives for "SUP" and "PKG-A", since
  // recordedDocumentsOf looks the files up by it.
  const std::string key = "SUP-PKG-A";
  const std::vector<Case> cases = {
      {"no earlier folder",
       [&](auto& data, auto& earlier, auto&) {
         // The outline names a file under the earlier name, but that folder does not exist, so the
         // new name stays.
         writeTreeNaming(data / (key + ".tree"), TreeFileKind::Outline, {(earlier / "x.pdf").string()});
       },
       New},
      {"an earlier folder its files do not name (another package's)",
       [&](auto&, auto& earlier, auto&) { writeFile(earlier / "x.pdf", "B"); }, New},
      {"the outline names a document in it",
       [&](auto& data, auto& earlier, auto&) {
         fs::create_directories(earlier);
         writeTreeNaming(data / (key + ".tree"), TreeFileKind::Outline, {(earlier / "price_tbylb.pdf").string()});
       },
       Earlier},
      {"the hosted seal tree names one",
       [&](auto& data, auto& earlier, auto&) {
         fs::create_directories(earlier);
         writeTreeNaming(data / (key + ".treegz"), TreeFileKind::Seal, {(earlier / "投标函.pdf").string()});
       },
       Earlier},
      {"only the document list: its import is there",
       [&](auto& data, auto& earlier, auto&) {
         // A stored name from the list present in the earlier folder is enough. The next case
         // shows that a differing MD5 does not undo this, while a different stored name does.
         writeFile(earlier / "3F2504E0.pdf", kDocumentA);
         writeFileListNaming(data / (key + ".filelist"), "3F2504E0.pdf", kDocumentAMd5);
       },
       Earlier},
      // The list keeps the MD5 of the file chosen; the copy carries the watermark.
      {"only the document list: its import is there, stamped since",
       [&](auto& data, auto& earlier, auto&) {
         writeFile(earlier / "3F2504E0.pdf", "A的文件，加了水印");
         writeFileListNaming(data / (key + ".filelist"), "3F2504E0.pdf", kDocumentAMd5);
       },
       Earlier},
      {"the list's import is not there",
       [&](auto& data, auto& earlier, auto&) {
         writeFile(earlier / "5B2504E0.pdf", kDocumentA);
         writeFileListNaming(data / (key + ".filelist"), "3F2504E0.pdf", kDocumentAMd5);
       },
       New},
      {"its files already name the new folder",
       [&](auto& data, auto& earlier, auto& fresh) {
         fs::create_directories(earlier);
         fs::create_directories(fresh);
         // Once the working files also name the new folder, the new folder wins even though the
         // earlier one is named too.
         writeTreeNaming(data / (key + ".tree"), TreeFileKind::Outline,
                         {(earlier / "a.pdf").string(), (fresh / "b.pdf").string()});
       },
       New},
      {"a damaged outline says nothing",
       [&](auto& data, auto& earlier, auto&) {
         fs::create_directories(earlier);
         // The XML stops midway. Nothing can be read from it, so the earlier folder is not
         // claimed.
         writeFile(data / (key + ".tree"), "<tree2xml><item bookMark=\"" + (earlier / "a.pdf").string());
       },
       New},
      {"a link in the earlier name's place is not followed",
       [&](auto& data, auto& earlier, auto& fresh) {
         fs::create_directories(fresh.parent_path() / "elsewhere");
         // The earlier name is a link to another folder. The test expects the new folder, so the
         // link does not count as the earlier folder.
         fs::create_directory_symlink(fresh.parent_path() / "elsewhere", earlier);
         writeTreeNaming(data / (key + ".tree"), TreeFileKind::Outline, {(earlier / "a.pdf").string()});
       },
       New},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const fs::path root = t / "标书", data = t / "data";
    fs::create_directories(root);
    fs::create_directories(data);
    // The identity is built before the case lays its files, so fresh and earlier come from the
    // same names that settleBidFolder compares.
    PackageIdentity id = packageIdentityOf("SUP", row, root.string());
    const std::string fresh = id.bidFolder, freshName = id.packageName;
    const fs::path earlier = root / id.earlierFolderName;
    c.lay(data, earlier, fresh);
    // settleBidFolder changes id in place, rewriting bidFolder and packageName when the earlier
    // folder is kept.
    settleBidFolder(id, root.string(), recordedDocumentsOf(data, key));
    if (c.expected == Earlier) {
      EXPECT_EQ(id.bidFolder, earlier.string());
      EXPECT_EQ(id.packageName, id.earlierFolderName);
    } else {
      EXPECT_EQ(id.bidFolder, fresh);
      EXPECT_EQ(id.packageName, freshName);
    }
  }
  // A name that was never cut has no earlier folder: nothing to settle.
  TempDir t;
  // "短(1)" was never cut, so its empty earlierFolderName leaves the folder alone, even though a
  // tree names an existing "短(2)".
  PackageIdentity plain = packageIdentityOf("SUP",
                                            rowOf(R"({"purchaseProjectName":"短","packageNo":"1","packageId":"P"})"),
                                            (t / "b").string());
  writeTreeNaming(t / "SUP-P.tree", TreeFileKind::Outline, {(t / "b" / "短(2)" / "a.pdf").string()});
  fs::create_directories(t / "b" / "短(2)");
  settleBidFolder(plain, (t / "b").string(), recordedDocumentsOf(t.path(), "SUP-P"));
  EXPECT_EQ(plain.bidFolder, (t / "b" / "短(1)").string());
}

// After the bid-document folder was changed (or set back to its default), the working files
// still name the earlier folder: that folder is found, and only while it holds a document
// that the bid folder lacks.
TEST(PackageIdentity, DocumentsLeftInAnEarlierBidFolderAreFound) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& old, const fs::path& bid)> lay;
    bool found;
  };
  const std::vector<Case> cases = {
      {"the documents are in the earlier folder", [](auto&, auto&) {}, true},
      {"the earlier folder is gone", [](auto& old, auto&) { fs::remove_all(old); }, false},
      {"the documents are gone from it",
       [](auto& old, auto&) { fs::remove(old / "price_tbylb.pdf"), fs::remove(old / "3F2504E0.pdf"); }, false},
      {"the bid folder holds them too",
       [](auto&, auto& bid) { writeFile(bid / "price_tbylb.pdf", "p"), writeFile(bid / "3F2504E0.pdf", "d"); }, false},
      {"one of them is missing from the bid folder", [](auto&, auto& bid) { writeFile(bid / "price_tbylb.pdf", "p"); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    // The old and current bid folders share the leaf name. Only their roots differ, as after the
    // storage path was changed.
    const fs::path old = t / "旧目录" / "项目(1)", bid = t / "标书目录" / "项目(1)", data = t / "program" / "data";
    writeFile(old / "price_tbylb.pdf", "p");
    writeFile(old / "3F2504E0.pdf", "d");
    fs::create_directories(bid);
    fs::create_directories(data);
    // The review tree names a data file: never a bid folder.
    writeTreeNaming(data / "K.treepsx", TreeFileKind::Review, {(data / "K.price").string()});
    writeFile(data / "K.price", "{}");
    writeTreeNaming(data / "K.tree", TreeFileKind::Outline,
                    {(old / "price_tbylb.pdf").string(), (old / "3F2504E0.pdf").string()});
    c.lay(old, bid);
    // The data folder is passed as well, so that files named there, such as K.price, are never
    // taken for a documents folder.
    const auto found = documentsFolderElsewhere(recordedDocumentsOf(data, "K"), bid, data);
    if (c.found) {
      EXPECT_EQ(found, old);
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
  }
  // The working files name the bid folder itself: nothing to say.
  TempDir t;
  writeFile(t / "b" / "x" / "a.pdf", "a");
  fs::create_directories(t / "d");
  writeTreeNaming(t / "d" / "K.tree", TreeFileKind::Outline, {(t / "b" / "x" / "a.pdf").string()});
  // Documents already in the bid folder give nothing to report.
  EXPECT_EQ(documentsFolderElsewhere(recordedDocumentsOf(t / "d", "K"), t / "b" / "x", t / "d"), std::nullopt);

  // The advice names the old folder's parent as the path to choose. The current bid folder itself
  // is not quoted, only its root.
  EXPECT_EQ(documentsElsewhereMessage("/home/u/旧目录/项目(1)", "/home/u/Documents/标书目录",
                                      "/home/u/Documents/标书目录/项目(1)"),
            "此项目的投标文件在“/home/u/旧目录/项目(1)”中，不在当前的投标文件存放路径“/home/u/Documents/"
            "标书目录”下，加密时将找不到这些文件。请回到项目主页点击“系统设置”，在“存放路径：”中选择“/home/u/"
            "旧目录”，点击“确定(O)”后重新启动程序。该文件夹中的文件均未移动或删除。");
}

// A program folder copied or moved elsewhere, the old one still there: the working files name
// the saved quotations and the program in the old program folder, which holds no document; the
// documents in the bid folder are where they should be, and nothing is said. Documents left in
// an earlier bid folder beside it are still found.
TEST(PackageIdentity, AnOldProgramFoldersDataIsNoDocumentsFolder) {
  TempDir t;
  const fs::path old = t / "旧程序", now = t / "新程序", bid = t / "标书" / "项目(1)";
  const std::string key = "SUP-PKG";
  // Both program folders hold the same working files, and they name paths under the old program
  // folder: its data files and its program file.
  for (const fs::path& program : {old, now}) {
    writeFile(program / "Quenby", "program");
    writeFile(program / "data" / (key + ".price"), "{}");
    writeFile(program / "data" / (key + ".subprice"), "{}");
    writeFile(program / "data" / "PKG.price", "{}");  // the name builds before the key gave it
    writeTreeNaming(program / "data" / (key + ".treepsx"), TreeFileKind::Review,
                    {(old / "data" / (key + ".price")).string(), (old / "data" / (key + ".subprice")).string()});
    writeTreeNaming(program / "data" / (key + ".treegz"), TreeFileKind::Seal,
                    {(old / "data" / (key + ".price")).string(), (old / "data" / "PKG.price").string(),
                     (old / "Quenby").string(), (bid / "3F2504E0.pdf").string()});
  }
  writeFile(bid / "3F2504E0.pdf", "d");
  // The only bid-folder document named is in the bid folder. Paths under the old program folder
  // are not treated as a documents folder, even though they lie outside now/data.
  EXPECT_EQ(documentsFolderElsewhere(recordedDocumentsOf(now / "data", key), bid, now / "data"), std::nullopt);

  // Only what the working files name in a bid folder is a document.
  const fs::path earlier = t / "旧标书" / "项目(1)";
  writeFile(earlier / "price_tbylb.pdf", "p");
  writeTreeNaming(now / "data" / (key + ".tree"), TreeFileKind::Outline,
                  {(old / "data" / (key + ".price")).string(), (earlier / "price_tbylb.pdf").string()});
  // A document named under an earlier bid folder is reported, even with the old program paths
  // named in the same tree.
  EXPECT_EQ(documentsFolderElsewhere(recordedDocumentsOf(now / "data", key), bid, now / "data"), earlier);
}

// A long name's documents in its earlier cut-name folder, which another package claims too:
// the package opens its new folder, and the documents are found in the earlier one, under the
// bid-document folder already set. The message names both bid folders and gives no advice to
// set the bid-document folder to the one it is.
TEST(PackageIdentity, DocumentsInASiblingBidFolderAreNamedWithoutTheSettingsAdvice) {
  std::string caption;
  for (int i = 0; i < 100; ++i) caption += "采";
  common::Json e = element(R"({"packageNo":"1","packageId":"PKG-A"})");
  e.set("purchaseProjectName", caption + "甲");
  const ProjectRow row = projectRowOf(e).value();
  TempDir t;
  const fs::path data = t / "data";
  fs::create_directories(data);
  // The root is given with and without a trailing slash. The folder kept and the message must come
  // out the same for both.
  for (const char* rootText : {"标书", "标书/"}) {
    SCOPED_TRACE(rootText);
    const fs::path root = t / rootText;
    PackageIdentity id = packageIdentityOf("SUP", row, root.string());
    const fs::path earlier = t / "标书" / id.earlierFolderName, fresh = t / "标书" / id.packageName;
    writeFile(earlier / "3F2504E0.pdf", "资格证明");
    writeFile(earlier / "price_tbylb.pdf", "报价");
    writeFile(fresh / "B的文件.pdf", "b");
    writeTreeNaming(data / "SUP-PKG-A.tree", TreeFileKind::Outline,
                    {(earlier / "3F2504E0.pdf").string(), (fresh / "B的文件.pdf").string()});
    const RecordedDocuments recorded = recordedDocumentsOf(data, "SUP-PKG-A");
    settleBidFolder(id, root.string(), recorded);
    // The outline names files in both folders. As in the case where the files already name the new
    // folder, the new one is kept.
    ASSERT_EQ(fs::path(id.bidFolder), fs::path(root.string() + "/" + id.packageName));

    const auto elsewhere = documentsFolderElsewhere(recorded, id.bidFolder, data);
    ASSERT_EQ(elsewhere, earlier);
    // Because the earlier folder sits under the same root, the message names both folders. It
    // leaves out the settings advice, which would send the user to the root already set.
    const std::string told = documentsElsewhereMessage(*elsewhere, root, id.bidFolder);
    EXPECT_EQ(told, "此项目的投标文件在当前投标文件存放路径下的另一个投标文件夹“" + earlier.string() +
                        "”中，不在此项目现在使用的投标文件夹“" + fresh.string() +
                        "”中，加密时将找不到这些文件。该文件夹中的文件均未移动或删除。");
    EXPECT_EQ(told.find("系统设置"), std::string::npos);
  }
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
  // PKG-7.tree is copied to the key name. The existing SUP-PKG-7.json is not overwritten. No
  // .price is made when there is no old .price, and the .other file is not copied.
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
  // An empty text gives no pieces at all, rather than one empty piece.
  EXPECT_EQ(SplitText("", "."), V{});
  EXPECT_EQ(SplitText("5", "."), V{"5"});
  EXPECT_EQ(SplitText("5.0.1", "."), (V{"5", "0", "1"}));
  // A trailing or leading separator gives an empty piece at that end.
  EXPECT_EQ(SplitText("5.", "."), (V{"5", ""}));
  EXPECT_EQ(SplitText(".5", "."), (V{"", "5"}));
  // A separator may be longer than one character.
  EXPECT_EQ(SplitText("a**b", "**"), (V{"a", "b"}));
}

TEST(Routines, VersionAtLeast) {
  struct Case {
    const char* minimum;
    const char* actual;
    bool result;
  };
  // As the table shows, a minimum with fewer pieces than the actual version passes and one with
  // more pieces fails, as in "" against "1.0" and "1.0" against "". With equal counts, pieces
  // compare as numbers, so "3.2.10" meets "3.2.1".
  const Case cases[] = {
      {"5.0", "5.0", true},   {"5.1", "5.0", false},     {"5.0", "5.0.1", true}, {"5", "6", false},
      {"5", "5", false},      {"5.0.1", "5.0", false},   {"5.0", "5.1", true},   {"5.10", "5.9", false},
      {"5.01", "5.1", false}, {"3.2.1", "3.2.10", true}, {"", "1.0", true},      {"1.0", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VersionAtLeast(c.minimum, c.actual), c.result) << c.minimum << " vs " << c.actual;
  // A piece that is not a number throws once pieces are compared, and so does the empty piece
  // after a trailing dot.
  EXPECT_THROW(VersionAtLeast("5.a", "5.0"), VersionFormatError);
  EXPECT_THROW(VersionAtLeast("5.0", "5."), VersionFormatError);
  EXPECT_TRUE(VersionAtLeast("x", "5.0"));  // decided by the count before any piece is read
}

TEST(Routines, FileSizeOf) {
  TempDir t;
  writeFile(t / "f", std::string(12345, 'x'));
  // The size in bytes of a regular file.
  EXPECT_EQ(FileSizeOf(t / "f"), 12345);
  // A missing path and a directory both throw runtime_error.
  EXPECT_THROW(FileSizeOf(t / "missing"), std::runtime_error);
  EXPECT_THROW(FileSizeOf(t.path()), std::runtime_error);
}

TEST(Routines, PortProbeFindsAListenerAndTheFirstFreePortIsChosen) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is left at 0, so the system picks a free loopback port. getsockname then reads back
  // which one.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  // A listening socket makes the probe report the port as in use. Once it is closed, the port
  // reads as free.
  EXPECT_TRUE(IsLocalPortInUse(port));
  ::close(fd);
  EXPECT_FALSE(IsLocalPortInUse(port));

  std::vector<int> asked;
  auto busyBelow30003 = [&](int p) {
    asked.push_back(p);
    return p < 30003;
  };
  // Ports are asked about upward from 30000, and the first free one is returned. When every port
  // asked about is taken, the result is nullopt.
  EXPECT_EQ(ChooseLocalPort(busyBelow30003), 30003);
  EXPECT_EQ(asked, (std::vector<int>{30000, 30001, 30002, 30003}));
  EXPECT_EQ(ChooseLocalPort([](int) { return true; }), std::nullopt);
}

TEST(Routines, GuideText) {
  // Each literal \r\n pair in plain text becomes one carriage return.
  GuideText plain = guideTextOf("第一步\\r\\n第二步\\r\\n");
  EXPECT_FALSE(plain.html);
  EXPECT_EQ(plain.text, "第一步\r第二步\r");
  GuideText html = guideTextOf("<html><body>a\\r\\nb</body></html>");
  // HTML text is kept exactly, literal escapes included.
  EXPECT_TRUE(html.html);
  EXPECT_EQ(html.text, "<html><body>a\\r\\nb</body></html>");
  // Text with no escapes passes through unchanged.
  EXPECT_EQ(guideTextOf("流程提示！").text, "流程提示！");
}
