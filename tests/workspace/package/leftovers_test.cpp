// The start-up and package-opening cleanups: each of the program's folders is cleaned by the
// forms its own writers make there, the export folder (often the home folder) loses only the
// export's staging folders, and what goes to the log shows names escaped.
#include "workspace/package/leftovers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/logger.h"
#include "platform/temporary_names.h"
#include "support/fuse_stick.h"
#include "support/testutil.h"
#include "workspace/package/project_list.h"

using namespace quenby;
namespace fs = std::filesystem;
using testutil::writeFile;

namespace {

void age(const fs::path& p) { testutil::setTimesBack(p, 2 * kLeftoverQuietPeriod); }

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

TEST(Leftovers, TheStartCleansEachFolderByItsOwnWritersOnly) {
  testutil::TempDir program, home, bid;
  ProgramPaths paths(program.path());
  const fs::path backup = paths.dataFolder() / std::string(kProjectListBackupFolder);
  fs::create_directories(backup);
  const std::string seal = ".资格证明.pdf.seal-a1B2c3";
  const std::string staged = stagingFolderName("项目_公司", false);
  // Ours where our writers write; a sealer's name outside the bid folder is not.
  const std::vector<fs::path> ours = {temporaryBeside(program / "PathConfig.cfg"),
                                      temporaryBeside(paths.dataFolder() / "SUP1-PKG1.tree"),
                                      temporaryBeside(backup / "SUP1_20240101.json"),
                                      home / staged,
                                      bid / seal,
                                      temporaryBeside(bid / "price_tbylb.pdf")};
  const std::vector<fs::path> users = {
      program / seal,
      paths.dataFolder() / seal,
      home / ".report.docx.12345.tmp",
      home / "data.{0F8E2A4B-91C3-4D5E-A6F7-08192A3B4C5D}.tmp",
      home / ".notes.txt.seal-abc123",
      home / ".thesis.pdf.12345678.tmp",
      home / ".photo.jpg.ABCDEF12.old",
      home / seal,
      bid / ".photo.jpg.ABCDEF12.old",
  };
  for (const fs::path& p : ours) {
    if (p.filename() == staged)
      fs::create_directories(p / "docs");
    else
      writeFile(p, "half");
    age(p);
  }
  for (const fs::path& p : users) {
    writeFile(p, "user");
    age(p);
  }
  std::vector<std::string> log;
  auto sink = [&](std::string_view line) { log.emplace_back(line); };

  removeLeftoversAtStart(paths, home.path(), sink);
  removeLeftoversOfPackage(bid.path(), {}, {}, sink);

  for (const fs::path& p : ours) EXPECT_FALSE(present(p)) << p;
  for (const fs::path& p : users) EXPECT_EQ(testutil::readFile(p), "user") << p;
  EXPECT_FALSE(present(home / "photo.jpg"));
  EXPECT_FALSE(present(bid / "photo.jpg"));
  EXPECT_EQ(log.size(), ours.size());
}

TEST(Leftovers, ANameWithALineBreakIsOneLineOfTheLog) {
  testutil::TempDir bid, program;
  const fs::path forged = temporaryBeside(bid / "a\n2024-01-01 00:00:00 error:forged");
  writeFile(forged, "half");
  age(forged);
  const common::Logger logger(program.path());

  removeLeftoversOfPackage(bid.path(), {}, {}, logger.sink());

  // The name as it is, escaped once by the log.
  std::string lines;
  for (const auto& e : fs::recursive_directory_iterator(program / "log"))
    if (e.is_regular_file()) lines += testutil::readFile(e.path());
  ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  EXPECT_NE(lines.find("---info:removed what a run left: " + forged.parent_path().string() + "/"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("a\\x0a2024-01-01 00:00:00 error:forged"), std::string::npos) << lines;
  EXPECT_FALSE(present(forged));
}

// Two packages share a bid folder (an earlier cut name both claim). An import's staging folder
// that a list may still finish stays at the folder's cleanup, however old: while the opening
// package's own list (a hosted package's upload tree) cannot be read, every one; otherwise one
// with a copy (a PDF one readable) missing from the bid folder that a list or an upload tree of
// the data folder names (the other package's, damaged or not). Whatever none can finish goes.
TEST(Leftovers, AnImportsStagedCopyStaysWhileAListMayStillFinishIt) {
  const std::string pdf = "%PDF-1.4\n%staged copy\n";
  const std::string listedByB = "0A1B2C3D-0000-4000-8000-00000000000A.pdf";
  const std::string namedInDamaged = "0A1B2C3D-0000-4000-8000-00000000000B.pdf";
  const std::string unlisted = "0A1B2C3D-0000-4000-8000-00000000000C.pdf";
  const std::string notPdf = "0A1B2C3D-0000-4000-8000-00000000000D.pdf";
  const std::string inPlace = "0A1B2C3D-0000-4000-8000-00000000000E.pdf";
  const std::string wrongName = "0A1B2C3D-0000-4000-8000-00000000000F.pdf";
  const std::string attachment = "0A1B2C3D-0000-4000-8000-000000000010.JPG";  // a hosted item's
  const auto listNaming = [](const std::vector<std::string>& stored) {
    std::string text =
        R"({"data":[{"caption":"导入标书文件...","subitems":"导入标书文件...","uptime":"","filemd5":""})";
    for (const std::string& s : stored)
      text += R"(,{"caption":"a.pdf","subitems":")" + s + R"(","uptime":"2024-05-20 09:30:00","filemd5":"x"})";
    return text + "]}";
  };
  enum class OwnList { Readable, Damaged, Missing, None, UploadTree, DamagedUploadTree };
  struct Case {
    const char* what;
    OwnList own;
    std::set<std::string> staying;  // stored names whose staging folder stays
  } cases[] = {
      {"own list readable", OwnList::Readable, {listedByB, namedInDamaged, attachment}},
      {"no list of its own", OwnList::None, {listedByB, namedInDamaged, attachment}},
      {"own list damaged",
       OwnList::Damaged,
       {listedByB, namedInDamaged, unlisted, notPdf, inPlace, wrongName, attachment}},
      {"own list missing",
       OwnList::Missing,
       {listedByB, namedInDamaged, unlisted, notPdf, inPlace, wrongName, attachment}},
      {"own upload tree readable (hosted)", OwnList::UploadTree, {listedByB, namedInDamaged, attachment}},
      {"own upload tree damaged (hosted)",
       OwnList::DamagedUploadTree,
       {listedByB, namedInDamaged, unlisted, notPdf, inPlace, wrongName, attachment}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir bid, data;
    const bool hosted = c.own == OwnList::UploadTree || c.own == OwnList::DamagedUploadTree;
    const fs::path ownList = data / (hosted ? "SUP1-PKG-A.tree" : "SUP1-PKG-A.filelist");
    if (c.own == OwnList::Readable) writeFile(ownList, listNaming({}));
    if (c.own == OwnList::Damaged) writeFile(ownList, listNaming({}).substr(0, 20));
    if (c.own == OwnList::UploadTree) writeFile(ownList, R"(<tree2xml app="" state="1" bidforId=""/>)");
    if (c.own == OwnList::DamagedUploadTree) writeFile(ownList, "<tree2xml app=");
    // A hosted package's upload tree names its attachment's copy (another package's, damaged).
    writeFile(data / "SUP1-PKG-E.tree.damaged-20240520093000",
              R"(<tree2xml><item text="营业执照" importedFileName=")" + attachment + "\"");
    writeFile(data / "SUP1-PKG-B.filelist", listNaming({listedByB, notPdf, inPlace, wrongName}));
    const std::string cut = listNaming({namedInDamaged});  // cut short after the name
    writeFile(data / "SUP1-PKG-C.filelist", cut.substr(0, cut.find(namedInDamaged) + namedInDamaged.size() + 1));
    writeFile(data / "SUP1-PKG-D.tree", "\"" + unlisted + "\"");  // not a list
    writeFile(bid / inPlace, "the document in place");
    std::map<std::string, fs::path> staged;
    for (const std::string& stored : {listedByB, namedInDamaged, unlisted, notPdf, inPlace, wrongName, attachment}) {
      const fs::path folder = bid / stagingFolderName(stored, false);
      writeFile(folder / (stored == wrongName ? listedByB : stored), stored == notPdf       ? "half"
                                                                     : stored == attachment ? "\xFF\xD8\xFF\xE0 scan"
                                                                                            : pdf);
      testutil::setTimesBack(folder / (stored == wrongName ? listedByB : stored), 2 * kLeftoverQuietPeriod);
      age(folder);
      staged[stored] = folder;
    }
    removeLeftoversOfPackage(bid.path(), data.path(), c.own == OwnList::None ? fs::path() : ownList, {});
    for (const auto& [stored, folder] : staged) EXPECT_EQ(present(folder), c.staying.contains(stored)) << stored;
    EXPECT_EQ(testutil::readFile(bid / inPlace), "the document in place");
  }
}

// A deviation table set aside by a killed run on a stick that comes back locked (read-only): it
// cannot go back, so the opening tells the supplier which file it is and where it is kept, and
// the file stays. Unlocked, the next opening puts it back without a word.
TEST(LeftoversOfPackage, ATableThatCannotGoBackIsNamedWithWhereItIsKept) {
  testsupport::FuseStick stick;
  if (!stick.mounted()) GTEST_SKIP() << "no exFAT stick: " << stick.whyNot();
  const fs::path bid = stick.path() / "项目";
  const fs::path table = bid / "techDeviation.pdf", aside = asideWhileReplaced(table);
  writeFile(aside, "%PDF-1.4 sealed");
  ASSERT_TRUE(stick.remount(testsupport::FuseStick::ReadOnly));

  EXPECT_EQ(removeLeftoversOfPackage(bid, {}, {}, {}),
            std::vector<std::string>{setAsideNotPutBackMessage({aside, table, false})});
  EXPECT_EQ(setAsideNotPutBackMessage({aside, table, false}),
            "上次替换“techDeviation.pdf”时程序被中断，替换前的文件未能放回原处。原文件仍保留在（隐藏文件）：\r\n" +
                aside.string() +
                "\r\n请将其改回原名“techDeviation.pdf”（原名已被占用时请先核对两者），再重新打开本项目。");
  EXPECT_EQ(testutil::readFile(aside), "%PDF-1.4 sealed");

  ASSERT_TRUE(stick.remount());
  EXPECT_EQ(removeLeftoversOfPackage(bid, {}, {}, {}), std::vector<std::string>{});
  EXPECT_EQ(testutil::readFile(table), "%PDF-1.4 sealed");
  EXPECT_FALSE(fs::exists(aside));
}

}  // namespace
