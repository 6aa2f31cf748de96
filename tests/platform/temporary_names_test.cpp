// The program's temporary names and what a later start removes of them: every name a writer
// makes is recognised, names that only look alike are not, and the cleanup removes files and
// staging folders of ours without following links, puts back a file set aside over a missing
// original, and keeps a replaced export subfolder whose successor never arrived.
#include "platform/temporary_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/testutil.h"

using namespace quenby;
namespace fs = std::filesystem;
using testutil::readFile;
using testutil::writeFile;

namespace {

struct NameCase {
  std::string name;
  LeftoverKind kind;
};

// clang-format off
const NameCase kNames[] = {
    // What the writers make.
    {temporaryBeside("/d/SUP1-PKG1.tree").filename().string(),     LeftoverKind::TemporaryFile},
    {temporaryBeside("/d/报价 最终.pdf").filename().string(),       LeftoverKind::TemporaryFile},
    {zipPartName("SUP1-PKG1.标书"),                                 LeftoverKind::TemporaryFile},
    {asideWhileReplaced("/b/techDeviation.pdf").filename().string(), LeftoverKind::AsideFile},
    {exportStagingName("项目(1)_公司", false),                      LeftoverKind::StagedFolder},
    {exportStagingName("项目(1)_公司", true),                       LeftoverKind::ReplacedEntry},
    // Made elsewhere: the PDF library's writer, the software CA's sealer (mkstemp), and the
    // decimal tags and GUID names of older builds.
    {".price_tbylb.pdf.0A1B2C3D.tmp",                                LeftoverKind::TemporaryFile},
    {".资格证明.pdf.seal-a1B2c3",                                    LeftoverKind::TemporaryFile},
    {".SUP1-PKG1.tree.1804289383.tmp",                               LeftoverKind::TemporaryFile},
    {"SUP1-PKG1.head.{0F8E2A4B-91C3-4D5E-A6F7-08192A3B4C5D}.tmp",    LeftoverKind::TemporaryFile},
    {".page-{0F8E2A4B-91C3-4D5E-A6F7-08192A3B4C5D}.tmp",             LeftoverKind::TemporaryFile},
    // A user's names that only look alike.
    {"notes.tmp",                                                    LeftoverKind::None},
    {".notes.tmp",                                                   LeftoverKind::None},
    {"SUP1-PKG1.tree.12345678.tmp",                                  LeftoverKind::None},
    {".SUP1-PKG1.tree.123456789012.tmp",                             LeftoverKind::None},
    {".SUP1-PKG1.tree.GHIJKLMN.tmp",                                 LeftoverKind::None},
    {"..12345678.tmp",                                               LeftoverKind::None},
    {"报价.pdf.seal-a1B2c3",                                         LeftoverKind::None},
    {".报价.pdf.seal-a1B2",                                          LeftoverKind::None},
    {".报价.pdf.seal-a1B2c!",                                        LeftoverKind::None},
    {".archive.zip.12-x.part",                                       LeftoverKind::None},
    {".archive.zip.part",                                            LeftoverKind::None},
    {".bashrc.old",                                                  LeftoverKind::None},
    {".techDeviation.pdf.1234.old",                                  LeftoverKind::None},
    {".quenby-0123456789ab-0123.part",                               LeftoverKind::None},
    {".quenby-0123456789AB-01234567.part",                           LeftoverKind::None},
    {"quenby-0123456789ab-01234567.part",                            LeftoverKind::None},
    {"x.{0F8E2A4B-91C3-4D5E-A6F7-08192A3B4C5D}.tmp.pdf",             LeftoverKind::None},
    {"{0F8E2A4B-91C3-4D5E-A6F7-08192A3B4C5D}.tmp",                   LeftoverKind::None},
    {".page-{0f8e2a4b-91c3-4d5e-a6f7-08192a3b4c5d}.tmp",             LeftoverKind::None},
};
// clang-format on

TEST(TemporaryNames, WhatTheWritersMakeIsKnownAndLookAlikesAreNot) {
  for (const NameCase& c : kNames) EXPECT_EQ(leftoverKindOfName(c.name), c.kind) << c.name;
  // Made twice, never the same.
  EXPECT_NE(temporaryBeside("/d/a"), temporaryBeside("/d/a"));
  EXPECT_NE(zipPartName("a"), zipPartName("a"));
  EXPECT_EQ(temporaryBeside("/d/a").parent_path(), fs::path("/d"));
  // One subfolder's staged and replaced copies share its prefix; another subfolder's do not.
  EXPECT_TRUE(exportStagingName("甲", true).starts_with(exportStagingPrefix("甲")));
  EXPECT_NE(exportStagingPrefix("甲"), exportStagingPrefix("乙"));
}

TEST(TemporaryNames, ALongNameStillFitsAndIsCutBetweenCharacters) {
  std::string longName;
  for (int i = 0; i < 80; ++i) longName += "标";  // 240 bytes
  longName += ".pdf";
  for (const std::string& made : {temporaryBeside("/b" / fs::path(longName)).filename().string(),
                                  asideWhileReplaced("/b" / fs::path(longName)).filename().string()}) {
    EXPECT_LE(made.size(), 255u);
    EXPECT_EQ(made.find("标."), 1 + 66 * 3 - 3) << "cut after whole characters";
    EXPECT_NE(leftoverKindOfName(made), LeftoverKind::None);
  }
}

class Leftovers : public ::testing::Test {
 protected:
  testutil::TempDir dir;
  testutil::TempDir outside;

  bool present(const std::string& name) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(dir / name, ec));
  }
};

TEST_F(Leftovers, FilesAndStagingFoldersOfOursGoTheUsersStay) {
  const std::string tmp = temporaryBeside(dir / "SUP1-PKG1.tree").filename().string();
  const std::string part = zipPartName("SUP1-PKG1.标书");
  const std::string seal = ".资格证明.pdf.seal-a1B2c3";
  const std::string old = "SUP1-PKG1.head.{0F8E2A4B-91C3-4D5E-A6F7-08192A3B4C5D}.tmp";
  for (const std::string& n : {tmp, part, seal, old}) writeFile(dir / n, "half");
  // A staging folder holds a link to the user's file: the link goes, the file stays.
  const std::string staged = exportStagingName("项目_公司", false);
  fs::create_directories(dir / staged / "docs");
  writeFile(dir / staged / "docs" / "a.pdf", "%PDF-1.4");
  writeFile(outside / "mine.pdf", "mine");
  fs::create_symlink(outside / "mine.pdf", dir / staged / "docs" / "link.pdf");

  // Names of ours on the wrong kind of entry, and the user's own names.
  const std::string linkNamedLikeOurs = temporaryBeside(dir / "x").filename().string();
  fs::create_symlink(outside / "mine.pdf", dir / linkNamedLikeOurs);
  const std::string folderNamedLikeOurs = temporaryBeside(dir / "y").filename().string();
  fs::create_directory(dir / folderNamedLikeOurs);
  const std::string fileNamedLikeAStagingFolder = exportStagingName("z", false);
  writeFile(dir / fileNamedLikeAStagingFolder, "user");
  for (const char* n : {"notes.tmp", ".notes.tmp", "报价.pdf.seal-a1B2c3", ".bashrc.old", "SUP1-PKG1.tree"})
    writeFile(dir / n, "user");

  LeftoverCleanup done = removeLeftovers(dir.path());

  for (const std::string& n : {tmp, part, seal, old, staged}) EXPECT_FALSE(present(n)) << n;
  EXPECT_EQ(done.removed.size(), 5u);
  EXPECT_TRUE(done.failures.empty()) << done.failures.front();
  EXPECT_EQ(readFile(outside / "mine.pdf"), "mine");
  for (const std::string& n : {linkNamedLikeOurs, folderNamedLikeOurs, fileNamedLikeAStagingFolder})
    EXPECT_TRUE(present(n)) << n;
  EXPECT_TRUE(fs::is_symlink(dir / linkNamedLikeOurs));
  for (const char* n : {"notes.tmp", ".notes.tmp", "报价.pdf.seal-a1B2c3", ".bashrc.old", "SUP1-PKG1.tree"})
    EXPECT_EQ(readFile(dir / n), "user") << n;

  // A missing folder has nothing to remove.
  EXPECT_TRUE(removeLeftovers(dir / "gone").removed.empty());
}

TEST_F(Leftovers, AFileSetAsideGoesBackOnlyWhereItsReplacementNeverArrived) {
  const fs::path lost = asideWhileReplaced(dir / "techDeviation.pdf");
  writeFile(lost, "old deviation table");
  writeFile(dir / "bidDeviation.pdf", "new");
  const fs::path replaced = asideWhileReplaced(dir / "bidDeviation.pdf");
  writeFile(replaced, "old");

  LeftoverCleanup done = removeLeftovers(dir.path());

  EXPECT_EQ(readFile(dir / "techDeviation.pdf"), "old deviation table");
  EXPECT_FALSE(fs::exists(lost));
  EXPECT_EQ(readFile(dir / "bidDeviation.pdf"), "new");
  EXPECT_FALSE(fs::exists(replaced));
  EXPECT_THAT(done.putBack, ::testing::ElementsAre(dir / "techDeviation.pdf"));
}

TEST_F(Leftovers, AReplacedExportSubfolderStaysUntilItsSuccessorIsThere) {
  // Killed between the two renames: the subfolder is gone, its last export is the only copy.
  const std::string orphan = exportStagingName("甲_公司", true);
  fs::create_directories(dir / orphan);
  writeFile(dir / orphan / "甲.标书", "bid");
  // Killed after them: the subfolder is in place, the replaced copy is left over.
  fs::create_directories(dir / "乙_公司");
  const std::string replaced = exportStagingName("乙_公司", true);
  fs::create_directories(dir / replaced);

  removeLeftovers(dir.path());

  EXPECT_EQ(readFile(dir / orphan / "甲.标书"), "bid");
  EXPECT_FALSE(present(replaced));
  EXPECT_TRUE(fs::is_directory(dir / "乙_公司"));
}

}  // namespace
