// Where a run may export and what it may replace or remove there: an export folder inside a bid
// folder or below the bid-document folder is refused before anything is touched, an existing
// export subfolder is replaced only while everything in it is an earlier export's, and the
// working folders lose only what runs write there. A full disk at the export names the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "encryption_fixture.h"
#include "support/tiny_disk.h"
#include "workspace/encryption/encryption_undo.h"
#include "workspace/encryption/export_folder.h"

namespace fs = std::filesystem;
using namespace quenby;
using namespace encfix;

namespace {

// Every entry below the folder, hidden ones too, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> all;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    all[e.path().lexically_relative(folder).string()] = e.is_symlink()     ? "<link>"
                                                        : e.is_directory() ? "<folder>"
                                                                           : testutil::readFile(e.path());
  return all;
}

std::string insideBidFolder(const fs::path& chosen, const fs::path& root) {
  return "标书文件及PDF文件导出路径不能设在本项目的标书目录内：\r\n" + chosen.string() +
         "\r\n请选择投标文件存放目录（" + root.string() + "）本身或其以外的文件夹作为导出路径后重新加密！";
}

TEST(ExportFolder, PlacesInsideABidFolderOrBelowTheBidDocumentFolderAreRefused) {
  testutil::TempDir t;
  const fs::path root = t / "bids", bid = root / "项目(1)", other = root / "其他项目(2)", outside = t / "导出";
  for (const fs::path& p : {bid / "标书目录", bid / "des" / "标书", other, outside}) fs::create_directories(p);
  fs::create_directory_symlink(bid / "标书目录", t / "看似别处");
  struct Case {
    const char* name;
    fs::path chosen;
    std::string refusal;  // empty: accepted
  };
  const std::string belowRoot =
      "\r\n这些子文件夹是各项目的标书目录，加密时会清空其中的工作文件夹。请选择投标文件存放目录（" + root.string() +
      "）本身或其以外的文件夹作为导出路径后重新加密！";
  const std::vector<Case> cases = {
      {"the bid-document folder itself", root, ""},
      {"a folder elsewhere", outside, ""},
      {"the folder holding the bid-document folder", t.path(), ""},
      {"the bid folder", bid, insideBidFolder(bid, root)},
      {"its build folder", bid / "标书目录", insideBidFolder(bid / "标书目录", root)},
      {"below a work folder", bid / "des" / "标书", insideBidFolder(bid / "des" / "标书", root)},
      {"with a trailing separator", fs::path(bid.string() + "/"), insideBidFolder(bid.string() + "/", root)},
      {"a link into the bid folder", t / "看似别处", insideBidFolder(t / "看似别处", root)},
      {"another package's bid folder", other,
       "标书文件及PDF文件导出路径不能设在投标文件存放目录的子文件夹内：\r\n" + other.string() + belowRoot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refusal = exportPlaceRefusal({c.chosen, c.chosen / "项目(1)单位", bid, {root, bid.parent_path()}});
    EXPECT_EQ(refusal.value_or(""), c.refusal);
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
  auto earlierExport = [](const fs::path& sub) {
    testutil::writeFile(sub / "a.pdf", "pdf");
    testutil::writeFile(sub / "单位-项目-20240506.070809.标书", "package");
    writeExportList(sub, sub.filename().string());
  };
  const std::vector<Case> cases = {
      {"nothing there", [](const fs::path&) {}, ExportSubfolderState::Missing},
      {"an empty folder", [](const fs::path& sub) { fs::create_directories(sub); }, ExportSubfolderState::Replaceable},
      {"a link", [](const fs::path& sub) { fs::create_directory_symlink(sub.parent_path(), sub); },
       ExportSubfolderState::Replaceable},
      {"an earlier export", earlierExport, ExportSubfolderState::Replaceable},
      {"a file of that name", [](const fs::path& sub) { testutil::writeFile(sub, "mine"); },
       ExportSubfolderState::Foreign},
      {"files without a list", [](const fs::path& sub) { testutil::writeFile(sub / "a.pdf", "pdf"); },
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
      {"a damaged list",
       [&](const fs::path& sub) {
         earlierExport(sub);
         testutil::writeFile(sub / kExportListName, "quenby export 1\nzz\nnot hex 1 2\n");
       },
       ExportSubfolderState::Foreign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir t;
    const fs::path sub = t / "项目(1)单位";
    c.lay(sub);
    EXPECT_EQ(exportSubfolderState(sub), c.state);
    const auto refusal = exportPlaceRefusal({t.path(), sub, t / "elsewhere" / "项目(1)", {}});
    EXPECT_EQ(refusal.value_or(""), c.state == ExportSubfolderState::Foreign ? exportSubfolderTakenMessage(sub) : "");
  }
  EXPECT_EQ(exportSubfolderTakenMessage("/e/项目(1)单位"),
            "导出路径下已有同名的文件或文件夹，且其中有不是加密导出的文件：\r\n/e/项目(1)单位\r\n"
            "为免覆盖这些文件，加密未完成。请另选导出路径，或将它移到别处后重新加密！");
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
  EXPECT_EQ(snapshot(bid), expected);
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
    const auto before = snapshot(b.root);
    ASSERT_TRUE(b.run(false));
    EXPECT_EQ(b.view.messages, std::vector<std::string>{insideBidFolder(b.exportFolder, b.bidDocs)});
    EXPECT_EQ(snapshot(b.root), before);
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
  EXPECT_EQ(snapshot(b.exportFolder),
            (std::map<std::string, std::string>{{b.exportSub().filename().string(), "<folder>"},
                                                {b.exportSub().filename().string() + "/我的备注.txt", "mine"}}));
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
  EXPECT_TRUE(snapshot(disk.path()).empty());
  EXPECT_FALSE(b.package.encrypted());
}

}  // namespace
