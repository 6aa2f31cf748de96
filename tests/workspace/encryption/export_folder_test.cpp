// Where a run may export and what it may replace or remove there: an export folder inside a bid
// folder or below the bid-document folder is refused before anything is touched, an existing
// export subfolder is replaced only while everything in it is an earlier export's, and the
// working folders lose only what runs write there. A full disk at the export names the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "common/hex.h"
#include "common/md5.h"
#include "encryption_fixture.h"
#include "platform/temporary_names.h"
#include "support/tiny_disk.h"
#include "workspace/encryption/encryption_undo.h"
#include "workspace/encryption/export_folder.h"

namespace fs = std::filesystem;
using namespace quenby;
using namespace encfix;

namespace {

std::string insideBidFolder(const fs::path& chosen, const fs::path& root) {
  return "标书文件及PDF文件导出路径不能设在本项目的标书目录内：\r\n" + chosen.string() +
         "\r\n请选择投标文件存放目录（" + root.string() + "）本身或其以外的文件夹作为导出路径后重新加密！";
}

std::string insideOtherBidFolder(const fs::path& chosen, const fs::path& other) {
  return "标书文件及PDF文件导出路径不能设在其他项目的标书目录内：\r\n" + chosen.string() + "\r\n“" + other.string() +
         "”是其他项目的标书目录，加密时会清空其中的工作文件夹。请另选不在任何项目标书目录内的文件夹作为导出路径后重新"
         "加密！";
}

// The bid-document folder may be the home folder or a stick's root: of the folders below it only
// bid folders are refused, each by a sign that it is one, and the message names the bid folder.
TEST(ExportFolder, PlacesInsideABidFolderAreRefusedAndOtherFoldersBelowTheRootAreNot) {
  testutil::TempDir t;
  const fs::path root = t / "bids", bid = root / "项目(1)", outside = t / "导出", data = t / "app" / "data";
  for (const fs::path& p : {bid / "标书目录", bid / "des" / "标书", outside, data}) fs::create_directories(p);
  fs::create_directory_symlink(bid / "标书目录", t / "看似别处");
  // Another package's bid folder by each sign, and folders of the supplier's.
  for (const char* work : {"des", "undes", "unzipdes", "unzipundes", "标书目录"})
    fs::create_directories(root / ("加密过(" + std::string(work) + ")") / work);
  testutil::writeFile(root / "导入过(2)" / "Z1.pdf", "imported");
  testutil::writeFile(data / "S1-P2.filelist", R"({"data":[{"subitems":"Z1.pdf","filemd5":")" +
                                                   common::GetFileHashMD5(root / "导入过(2)" / "Z1.pdf") + R"("}]})");
  fs::create_directories(root / "列表中的项目(3)" / "子文件夹");
  for (const fs::path& p : {root / "Desktop" / "投标", root / "资料" / "子" / "des", root / "下载"})
    fs::create_directories(p);
  testutil::writeFile(root / "下载" / "Z9.pdf", "a file no list names");
  struct Case {
    const char* name;
    fs::path chosen;
    std::string refusal;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"the bid-document folder itself", root, ""},
      {"a folder elsewhere", outside, ""},
      {"the folder holding the bid-document folder", t.path(), ""},
      {"a folder of the supplier's below the root", root / "Desktop", ""},
      {"deeper in such a folder", root / "Desktop" / "投标", ""},
      {"a folder holding a folder named like a work folder deeper down", root / "资料", ""},
      {"a folder holding no file a working file of ours names", root / "下载", ""},
      {"with a trailing separator on the root", fs::path(root.string() + "/") / "Desktop", ""},
      {"the bid folder", bid, insideBidFolder(bid, root)},
      {"its build folder", bid / "标书目录", insideBidFolder(bid / "标书目录", root)},
      {"below a work folder", bid / "des" / "标书", insideBidFolder(bid / "des" / "标书", root)},
      {"with a trailing separator", fs::path(bid.string() + "/"), insideBidFolder(bid.string() + "/", root)},
      {"a link into the bid folder", t / "看似别处", insideBidFolder(t / "看似别处", root)},
      {"another package's imports named by the data folder", root / "导入过(2)",
       insideOtherBidFolder(root / "导入过(2)", root / "导入过(2)")},
      {"a folder the project list names", root / "列表中的项目(3)" / "子文件夹",
       insideOtherBidFolder(root / "列表中的项目(3)" / "子文件夹", root / "列表中的项目(3)")},
  };
  std::vector<Case> all = cases;
  for (const char* work : {"des", "undes", "unzipdes", "unzipundes", "标书目录"}) {
    const fs::path other = root / ("加密过(" + std::string(work) + ")");
    all.push_back({work, other, insideOtherBidFolder(other, other)});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    ExportPlace place{c.chosen, c.chosen / "项目(1)单位", bid, {root, bid.parent_path()}};
    place.dataFolder = data;
    place.listedBidFolderNames = {"列表中的项目(3)", "项目(1)"};
    EXPECT_EQ(exportPlaceRefusal(place).value_or(""), c.refusal);
  }
  // A bid folder outside the setting's folder (opened from an earlier setting) is guarded too.
  const fs::path earlier = t / "旧存放目录" / "项目(1)";
  fs::create_directories(earlier / "undes");
  EXPECT_EQ(exportPlaceRefusal({earlier / "undes", earlier / "undes" / "x", earlier, {root, earlier.parent_path()}})
                .value_or(""),
            insideBidFolder(earlier / "undes", root));
}

TEST(ExportFolder, AnExistingSubfolderIsReplacedOnlyWhenAnExportWroteAllOfIt) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& sub)> lay;
    ExportSubfolderState state;
  };
  const std::string package = "单位-项目-20240506.070809.标书";
  auto earlierExport = [&](const fs::path& sub) {
    testutil::writeFile(sub / "a.pdf", "pdf");
    testutil::writeFile(sub / package, "package");
    writeExportList(sub, sub.filename().string());
  };
  // As an earlier build left it: the files a run writes, no list.
  auto unlisted = [&](const fs::path& sub) {
    testutil::writeFile(sub / "a.pdf", "pdf");
    testutil::writeFile(sub / package, "package");
    testutil::writeFile(sub / "单位-项目-20230102.030405.备用标书", "backup");
  };
  auto marker = [](const fs::path& sub) { return sub / std::string(kSetAsideSubfolderMarker); };
  const std::vector<Case> cases = {
      {"nothing there", [](const fs::path&) {}, ExportSubfolderState::Missing},
      {"an empty folder", [](const fs::path& sub) { fs::create_directories(sub); }, ExportSubfolderState::Replaceable},
      {"a link to a folder", [](const fs::path& sub) { fs::create_directory_symlink(sub.parent_path(), sub); },
       ExportSubfolderState::Foreign},
      {"a dangling link", [](const fs::path& sub) { fs::create_symlink(sub.parent_path() / "nowhere", sub); },
       ExportSubfolderState::Foreign},
      {"an earlier export", earlierExport, ExportSubfolderState::Replaceable},
      {"an earlier export whose files were touched",
       [&](const fs::path& sub) {
         earlierExport(sub);
         for (const char* f : {"a.pdf", "单位-项目-20240506.070809.标书"})
           fs::last_write_time(sub / f, fs::last_write_time(sub / f) + std::chrono::hours(1));
       },
       ExportSubfolderState::Replaceable},
      {"an earlier build's export", unlisted, ExportSubfolderState::Replaceable},
      {"an earlier build's export and a file of the supplier's",
       [&](const fs::path& sub) {
         unlisted(sub);
         testutil::writeFile(sub / "备注.txt", "mine");
       },
       ExportSubfolderState::Foreign},
      {"an earlier build's export of another package",
       [&](const fs::path& sub) { testutil::writeFile(sub / "别的单位-项目-20240506.070809.标书", "package"); },
       ExportSubfolderState::Foreign},
      {"a package name without its time stamp",
       [&](const fs::path& sub) { testutil::writeFile(sub / "单位-项目-.标书", "package"); },
       ExportSubfolderState::Foreign},
      {"an earlier build's export holding a folder",
       [&](const fs::path& sub) {
         testutil::writeFile(sub / package, "package");
         fs::create_directories(sub / "a.pdf");
       },
       ExportSubfolderState::Foreign},
      {"an earlier export and a file of the supplier's",
       [&](const fs::path& sub) {
         earlierExport(sub);
         testutil::writeFile(sub / "备注.txt", "mine");
       },
       ExportSubfolderState::Foreign},
      {"an earlier export and a folder of the supplier's",
       [&](const fs::path& sub) {
         earlierExport(sub);
         fs::create_directories(sub / "资料");
       },
       ExportSubfolderState::Foreign},
      {"an exported file the supplier rewrote",
       [&](const fs::path& sub) {
         earlierExport(sub);
         testutil::writeFile(sub / "a.pdf", "edited by the supplier");
       },
       ExportSubfolderState::Foreign},
      {"an exported file rewritten to its size and time",
       [&](const fs::path& sub) {
         earlierExport(sub);
         const auto time = fs::last_write_time(sub / "a.pdf");
         testutil::writeFile(sub / "a.pdf", "PDF");
         fs::last_write_time(sub / "a.pdf", time);
       },
       ExportSubfolderState::Foreign},
      {"a damaged list",
       [&](const fs::path& sub) {
         earlierExport(sub);
         testutil::writeFile(sub / kExportListName, "quenby export 1\nzz\nnot hex 1 2\n");
       },
       ExportSubfolderState::Foreign},
      {"a commit's marker",
       [&](const fs::path& sub) {
         earlierExport(sub);
         testutil::writeFile(marker(sub), "12345\n" + sub.filename().string());
       },
       ExportSubfolderState::Replaceable},
      {"a file of the supplier's under the marker's name",
       [&](const fs::path& sub) {
         earlierExport(sub);
         testutil::writeFile(marker(sub), "mine");
       },
       ExportSubfolderState::Foreign},
      {"a second link to a marker",
       [&](const fs::path& sub) {
         earlierExport(sub);
         testutil::writeFile(sub.parent_path() / "别处", "12345\n" + sub.filename().string());
         fs::create_hard_link(sub.parent_path() / "别处", marker(sub));
       },
       ExportSubfolderState::Foreign},
      {"a folder under the marker's name",
       [&](const fs::path& sub) {
         earlierExport(sub);
         fs::create_directories(marker(sub) / "资料");
       },
       ExportSubfolderState::Foreign},
  };
  ExportNames names;
  names.documents = {"a.pdf"};
  names.packagePrefix = "单位-项目-";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir t;
    const fs::path sub = t / "项目(1)单位";
    c.lay(sub);
    EXPECT_EQ(exportSubfolderState(sub, names), c.state);
    ExportPlace place{t.path(), sub, t / "elsewhere" / "项目(1)", {}};
    place.names = names;
    EXPECT_EQ(exportPlaceRefusal(place).value_or(""),
              c.state == ExportSubfolderState::Foreign ? exportSubfolderTakenMessage(sub) : "");
  }
}

// A list written before it carried the MD5 is still read, by size and time.
TEST(ExportFolder, AListWithoutDigestsIsComparedBySizeAndTime) {
  testutil::TempDir t;
  const fs::path sub = t / "项目(1)单位";
  testutil::writeFile(sub / "a.pdf", "pdf");
  struct stat st;
  ASSERT_EQ(::lstat((sub / "a.pdf").c_str(), &st), 0);
  const std::string time = std::to_string(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
  testutil::writeFile(sub / kExportListName, "quenby export 1\n" + common::hexEncode(sub.filename().string()) + "\n" +
                                                 common::hexEncode("a.pdf") + " 3 " + time + "\n");
  EXPECT_EQ(exportSubfolderState(sub), ExportSubfolderState::Replaceable);
  fs::last_write_time(sub / "a.pdf", fs::last_write_time(sub / "a.pdf") + std::chrono::hours(1));
  EXPECT_EQ(exportSubfolderState(sub), ExportSubfolderState::Foreign);
}

// The list is read with a bound: one larger than kLargestExportList (a sparse file of 2 GiB
// among them) is not ours, and the subfolder is left as the supplier's, without its bytes ever
// being read; one within it, with the same entries, still is. A list of an earlier build (no
// token) is still ours, and gives no token.
TEST(ExportFolder, AListLargerThanItsBoundIsNotOurs) {
  testutil::TempDir t;
  const fs::path sub = t / "项目(1)单位", list = sub / kExportListName;
  testutil::writeFile(sub / "a.pdf", "pdf");
  writeExportList(sub, sub.filename().string());
  const std::string written = testutil::readFile(list);
  ASSERT_EQ(exportSubfolderState(sub), ExportSubfolderState::Replaceable);
  const std::optional<std::string> token = exportListToken(sub);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 16u);
  // Blank lines, which the list's reader passes over, up to the bound and one byte past it.
  const std::string toBound(kLargestExportList - written.size(), '\n');
  testutil::writeFile(list, written + toBound);
  EXPECT_EQ(exportSubfolderState(sub), ExportSubfolderState::Replaceable);
  EXPECT_EQ(exportListToken(sub), token);
  testutil::writeFile(list, written + toBound + "\n");
  EXPECT_EQ(exportSubfolderState(sub), ExportSubfolderState::Foreign);
  EXPECT_EQ(exportListToken(sub), std::nullopt);
  testutil::writeFile(list, written);
  fs::resize_file(list, std::uintmax_t{2} << 30);
  EXPECT_EQ(exportSubfolderState(sub), ExportSubfolderState::Foreign);
  EXPECT_EQ(exportListToken(sub), std::nullopt);

  const size_t afterName = written.find('\n', written.find('\n') + 1);
  testutil::writeFile(list, written.substr(0, afterName - token->size() - 1) + written.substr(afterName));
  EXPECT_EQ(exportSubfolderState(sub), ExportSubfolderState::Replaceable);
  EXPECT_EQ(exportListToken(sub), std::nullopt);
}

TEST(ExportFolder, TheTakenMessageSaysWhatStandsThere) {
  testutil::TempDir t;
  fs::create_directories(t / "文件夹");
  testutil::writeFile(t / "文件", "x");
  fs::create_directory_symlink(t / "文件夹", t / "链接");
  // clang-format off
  const std::pair<fs::path, std::string> cases[] = {
      {t / "文件夹", "导出路径下已有同名的文件夹，其中有不是本项目加密导出的文件：\r\n" + (t / "文件夹").string() +
                     "\r\n为免覆盖这些文件，加密未完成。请另选导出路径，或将该文件夹移到别处后重新加密！"},
      {t / "文件",   "导出路径下已有同名的文件：\r\n" + (t / "文件").string() +
                     "\r\n为免覆盖该文件，加密未完成。请另选导出路径，或将该文件移到别处后重新加密！"},
      {t / "链接",   "导出路径下已有同名的链接：\r\n" + (t / "链接").string() +
                     "\r\n为免改动该链接及其所指的文件夹，加密未完成。请另选导出路径，或将该链接移到别处后重新加密！"},
  };
  // clang-format on
  for (const auto& [path, message] : cases) EXPECT_EQ(exportSubfolderTakenMessage(path), message);
}

TEST(ExportFolder, WorkFoldersLoseOnlyWhatRunsWriteThere) {
  testutil::TempDir t;
  const fs::path bid = t / "项目(1)";
  // What runs write.
  for (const char* f :
       {"des/keyinfo.ini", "des/加密.标书文件", "des/标书/a.pdf", "des/TempUnZipBs/a.pdf", "undes/bid.zip",
        "unzipdes/keyt.txt", "unzipundes/offer.txt", "标书目录/temp.标书", "标书目录/单位-项目-20240506.070809.标书",
        "标书目录/单位-项目-20240506.070809.备用标书", "标书目录/.temp.标书.1234-1.part"})
    testutil::writeFile(bid / f, "run");
  fs::create_directory_symlink(t / "outside", bid / "des" / "link");
  // What the supplier keeps there, and beside them.
  const std::vector<std::string> kept = {"标书目录/上次导出/旧.标书", "标书目录/说明.docx", "des/标书/资料/a.txt",
                                         "undes/我的/b.txt",          "我的说明.txt",       "资格证明.pdf"};
  for (const std::string& f : kept) testutil::writeFile(bid / f, "mine " + f);
  testutil::writeFile(t / "outside" / "x.pdf", "outside");

  ASSERT_TRUE(RemoveEncryptionFolders(bid.string()));
  std::map<std::string, std::string> expected = {
      {"des", "<folder>"},        {"des/标书", "<folder>"}, {"des/标书/资料", "<folder>"},    {"undes", "<folder>"},
      {"undes/我的", "<folder>"}, {"标书目录", "<folder>"}, {"标书目录/上次导出", "<folder>"}};
  for (const std::string& f : kept) expected[f] = "mine " + f;
  EXPECT_EQ(testutil::folderSnapshot(bid), expected);
  EXPECT_EQ(testutil::readFile(t / "outside" / "x.pdf"), "outside");
}

// Through the run: an export folder in the bid folder's work folders is refused before the
// working folders are cleared, and nothing anywhere changes; a supplier's file put into the
// export subfolder while the run goes on keeps the subfolder as it is.
TEST(ExportFolder, TheRunRefusesBeforeTouchingAnythingAndNeverReplacesTheSuppliersFiles) {
  for (const char* work : {"标书目录", "des", "undes", "unzipdes", "unzipundes"}) {
    SCOPED_TRACE(work);
    Bid b;
    b.classicOutline(300000);
    testutil::writeFile(b.bid / work / "上次导出" / "旧.标书", "earlier");
    testutil::writeFile(b.bid / "我的说明.txt", "mine");
    b.exportFolder = b.bid / work;
    b.view.exportAnswer = b.exportFolder.string();
    const auto before = testutil::folderSnapshot(b.root);
    ASSERT_TRUE(b.run(false));
    EXPECT_EQ(b.view.messages, std::vector<std::string>{insideBidFolder(b.exportFolder, b.bidDocs)});
    EXPECT_EQ(testutil::folderSnapshot(b.root), before);
    EXPECT_FALSE(b.package.encrypted());
  }

  Bid b;
  b.classicOutline(300000);
  b.copying = [&](const std::string& source) {
    if (source.ends_with(".标书")) testutil::writeFile(b.exportSub() / "我的备注.txt", "mine");
  };
  b.makeController();
  ASSERT_TRUE(b.run(false));
  EXPECT_EQ(b.view.messages, std::vector<std::string>{exportSubfolderTakenMessage(b.exportSub())});
  EXPECT_FALSE(b.package.encrypted());
  EXPECT_EQ(testutil::folderSnapshot(b.exportFolder),
            (std::map<std::string, std::string>{{b.exportSub().filename().string(), "<folder>"},
                                                {b.exportSub().filename().string() + "/我的备注.txt", "mine"}}));
}

// Packing takes in all that des and undes hold: a folder the supplier keeps in a work folder
// (which the clearing leaves) stops the run before anything is made, naming that folder; once
// it is moved away the run succeeds.
TEST(ExportFolder, ARunStopsOnAWorkFolderItCouldNotEmpty) {
  for (const char* work : {"des", "undes", "unzipdes", "unzipundes", "des/标书", "des/TempUnZipBs"}) {
    SCOPED_TRACE(work);
    Bid b;
    b.classicOutline(300000);
    const fs::path kept = b.bid / work / "我的资料" / "说明.txt";
    testutil::writeFile(kept, "mine");
    testutil::writeFile(b.bid / work / "上次的.zip", "a file a run writes there");
    ASSERT_TRUE(b.run(false));
    EXPECT_EQ(b.view.messages, std::vector<std::string>{runFolderInUseMessage(b.bid / work)});
    EXPECT_EQ(testutil::readFile(kept), "mine");
    EXPECT_TRUE(testutil::folderSnapshot(b.exportFolder).empty());
    EXPECT_FALSE(b.package.encrypted());
    if (std::string(work) != "des") continue;
    fs::rename(b.bid / work / "我的资料", b.root / "我的资料");
    b.view.messages.clear();
    ASSERT_TRUE(b.run(false));
    ASSERT_EQ(b.view.messages.size(), 1u);
    EXPECT_EQ(b.view.messages[0].rfind("加密成功", 0), 0u) << b.view.messages[0];
  }
}

// A link in place of a work folder or of a run subfolder goes as a link, in the run and in the
// undo: nothing in the folder it points to is touched.
TEST(ExportFolder, ALinkInPlaceOfAWorkFolderIsRemovedAsALink) {
  for (const char* work : {"des", "des/标书", "des/TempUnZipBs", "undes", "unzipdes", "unzipundes", "标书目录"}) {
    SCOPED_TRACE(work);
    Bid b;
    b.classicOutline(300000);
    const fs::path target = b.root / "别处";
    for (const char* f : {"keep.txt", "TempUnZipBs/keep.txt", "标书/keep.txt", "sub/keep.txt", "a.标书"})
      testutil::writeFile(target / f, std::string("mine ") + f);
    const auto outside = testutil::folderSnapshot(target);
    auto layLink = [&] {
      fs::create_directories((b.bid / work).parent_path());
      fs::create_directory_symlink(target, b.bid / work);
    };
    layLink();
    ASSERT_TRUE(b.run(false));
    ASSERT_EQ(b.view.messages.size(), 1u);
    EXPECT_EQ(b.view.messages[0].rfind("加密成功", 0), 0u) << b.view.messages[0];
    EXPECT_EQ(testutil::folderSnapshot(target), outside);
    EXPECT_FALSE(fs::is_symlink(b.bid / work));

    // Undone with a link there again.
    if (fs::exists(fs::symlink_status(b.bid / work))) fs::remove_all(b.bid / work);
    layLink();
    ASSERT_TRUE(RemoveEncryptionFolders(b.bid.string()));
    EXPECT_EQ(testutil::folderSnapshot(target), outside);
    EXPECT_FALSE(fs::exists(fs::symlink_status(b.bid / work)));
  }
}

// With the home folder as the bid-document folder, a folder of the supplier's beside the bid
// folders takes the export.
TEST(ExportFolder, AFolderBesideTheBidFoldersTakesTheExport) {
  Bid b;
  b.classicOutline(300000);
  b.exportFolder = b.bidDocs / "Desktop";
  fs::create_directories(b.exportFolder);
  b.view.exportAnswer = b.exportFolder.string();
  ASSERT_TRUE(b.run(false));
  ASSERT_EQ(b.view.messages.size(), 1u);
  EXPECT_EQ(b.view.messages[0].rfind("加密成功", 0), 0u) << b.view.messages[0];
  EXPECT_TRUE(fs::is_regular_file(b.bidPackage()));
}

// An export folder on a disk that is full: the message names the file the run could not write
// where the supplier will look for it, and the export folder stays as it was.
TEST(ExportFolder, AFullExportDiskNamesTheExportedFile) {
  testsupport::TinyDisk disk;
  if (!disk.ready()) GTEST_SKIP() << disk.why();
  Bid b;
  b.classicOutline(300000);
  b.exportFolder = disk.path();
  b.view.exportAnswer = b.exportFolder.string();
  ASSERT_TRUE(b.run(false));
  ASSERT_EQ(b.view.messages.size(), 1u);
  const std::string prefix = "磁盘空间不足，无法写入文件：" + b.exportSub().string() + "/";
  EXPECT_TRUE(b.view.messages[0].starts_with(prefix)) << b.view.messages[0];
  EXPECT_TRUE(b.view.messages[0].ends_with(".pdf")) << b.view.messages[0];
  EXPECT_TRUE(testutil::folderSnapshot(disk.path()).empty());
  EXPECT_FALSE(b.package.encrypted());
}

}  // namespace
