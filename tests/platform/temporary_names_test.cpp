// The program's temporary names and what a later start removes of them: every name a writer
// makes is recognised, names that only look alike are not; each folder loses only the forms
// our writers make there, never through a link, never what a writer still holds, never another
// user's; what was set aside goes back without replacing anything that appeared meanwhile.
#include "platform/temporary_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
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
    {stagingFolderName("项目(1)_公司", false),                      LeftoverKind::StagedFolder},
    {stagingFolderName("项目(1)_公司", true),                       LeftoverKind::ReplacedEntry},
    // Made elsewhere: the PDF library's writer, the software CA's sealer (mkstemp).
    {".price_tbylb.pdf.0A1B2C3D.tmp",                                LeftoverKind::TemporaryFile},
    {".资格证明.pdf.seal-a1B2c3",                                    LeftoverKind::SealerFile},
    {".资格证明.PDF.seal-Zz09aB",                                    LeftoverKind::SealerFile},
    // A user's names that only look alike, among them the decimal tags and GUID names that
    // builds under development wrote for a day (none of them shipped).
    {".SUP1-PKG1.tree.1804289383.tmp",                               LeftoverKind::None},
    {"SUP1-PKG1.head.{0F8E2A4B-91C3-4D5E-A6F7-08192A3B4C5D}.tmp",    LeftoverKind::None},
    {".page-{0F8E2A4B-91C3-4D5E-A6F7-08192A3B4C5D}.tmp",             LeftoverKind::None},
    {".report.docx.12345.tmp",                                       LeftoverKind::None},
    {".SUP1-PKG1.tree.0a1b2c3d.tmp",                                 LeftoverKind::None},
    {".notes.txt.seal-abc123",                                       LeftoverKind::None},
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
  EXPECT_TRUE(stagingFolderName("甲", true).starts_with(stagingFolderPrefix("甲")));
  EXPECT_NE(stagingFolderPrefix("甲"), stagingFolderPrefix("乙"));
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
  // The sealer cuts the same way, which takes ".pdf" off a long name.
  std::string cut = longName.substr(0, 198);
  EXPECT_EQ(leftoverKindOfName("." + cut + ".seal-a1B2c3"), LeftoverKind::SealerFile);
  EXPECT_EQ(leftoverKindOfName("." + cut.substr(0, 150) + ".seal-a1B2c3"), LeftoverKind::None);
}

// Older than the quiet period, as a killed run's leftovers are at a later start.
void age(const fs::path& p) { testutil::setTimesBack(p, 2 * kLeftoverQuietPeriod); }

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

const char* folderName(LeftoverFolder f) {
  switch (f) {
    case LeftoverFolder::Program: return "program";
    case LeftoverFolder::Data: return "data";
    case LeftoverFolder::ProjectListBackup: return "backup";
    case LeftoverFolder::Bid: return "bid";
    case LeftoverFolder::Export: return "export";
  }
  return "?";
}

// Where each name goes (P program, D data, K project-list backup, B bid, E export folder).
struct FolderCase {
  std::string name;
  bool folder;
  std::string goneFrom;
};

// clang-format off
const FolderCase kFolderCases[] = {
    // The examples: a user's files in the export folder (often the home folder).
    {".report.docx.12345.tmp",                                  false, ""},
    {"data.{0F8E2A4B-91C3-4D5E-A6F7-08192A3B4C5D}.tmp",         false, ""},
    {".notes.txt.seal-abc123",                                  false, ""},
    {".thesis.pdf.12345678.tmp",                                false, "PDKB"},  // our very form
    {".report.pdf.20240101.old",                                false, ""},      // report.pdf exists
    {".photo.jpg.ABCDEF12.old",                                 false, ""},      // photo.jpg does not
    {".SUP1-PKG1.tree.0a1b2c3d.tmp",                            false, ""},
    // What our writers make, and where.
    {temporaryBeside("/d/SUP1-PKG1.tree").filename().string(),  false, "PDKB"},
    {".price_tbylb.pdf.0A1B2C3D.tmp",                           false, "PDKB"},
    {".资格证明.pdf.seal-a1B2c3",                               false, "B"},
    {asideWhileReplaced("/b/techDeviation.pdf").filename().string(), false, "B"},  // put back
    {zipPartName("SUP1-PKG1.标书"),                             false, ""},      // only in the run's own folders
    {stagingFolderName("项目_公司", false),                     true,  "BE"},     // an import's copy in the bid folder
    // A damaged file's recovery: kept, never a leftover.
    {"SUP1-PKG1.tree.recovering",                               false, ""},
    {"SUP1-PKG1.tree.damaged-20240520090000",                   false, ""},
    // Our names on the wrong kind of entry.
    {temporaryBeside("/d/y").filename().string(),               true,  ""},
    {stagingFolderName("z", false),                             false, ""},
};
// clang-format on

TEST(LeftoverFolders, EachFolderLosesOnlyTheFormsItsWritersMakeThere) {
  const LeftoverFolder kinds[] = {LeftoverFolder::Program, LeftoverFolder::Data, LeftoverFolder::ProjectListBackup,
                                  LeftoverFolder::Bid, LeftoverFolder::Export};
  const std::string letters = "PDKBE";
  for (size_t k = 0; k < std::size(kinds); ++k) {
    SCOPED_TRACE(folderName(kinds[k]));
    testutil::TempDir dir;
    writeFile(dir / "report.pdf", "user");
    for (const FolderCase& c : kFolderCases) {
      if (c.folder) {
        fs::create_directories(dir / c.name / "sub");
        writeFile(dir / c.name / "sub" / "a.pdf", "%PDF");
      } else {
        writeFile(dir / c.name, "half " + c.name);
      }
      age(dir / c.name);
    }

    LeftoverCleanup done = removeLeftovers(dir.path(), kinds[k]);

    EXPECT_TRUE(done.failures.empty()) << done.failures.front();
    size_t gone = 0;
    for (const FolderCase& c : kFolderCases) {
      const bool expectGone = c.goneFrom.find(letters[k]) != std::string::npos;
      gone += expectGone;
      EXPECT_EQ(present(dir / c.name), !expectGone) << c.name;
      if (!expectGone && !c.folder) {
        EXPECT_EQ(readFile(dir / c.name), "half " + c.name) << c.name;
      }
    }
    EXPECT_EQ(done.removed.size() + done.putBack.size(), gone);
    EXPECT_EQ(readFile(dir / "report.pdf"), "user");
    EXPECT_FALSE(present(dir / "photo.jpg"));
    // The deviation table went back where it was set aside, and only there.
    EXPECT_EQ(present(dir / "techDeviation.pdf"), kinds[k] == LeftoverFolder::Bid);
  }
}

TEST(LeftoverFolders, LinksAreNeverFollowedNorRemoved) {
  testutil::TempDir dir, outside;
  writeFile(outside / "mine.pdf", "mine");
  // A staging folder holds a link to the user's file: the link goes, the file stays.
  const std::string staged = stagingFolderName("项目_公司", false);
  fs::create_directories(dir / staged / "docs");
  fs::create_symlink(outside / "mine.pdf", dir / staged / "docs" / "link.pdf");
  // Links named like our files and folders.
  const std::string tmpLink = temporaryBeside(dir / "x").filename().string();
  const std::string stagedLink = stagingFolderName("乙", false);
  fs::create_symlink(outside / "mine.pdf", dir / tmpLink);
  fs::create_directory_symlink(outside.path(), dir / stagedLink);
  for (const fs::path& p : {dir / staged, dir / tmpLink, dir / stagedLink}) age(p);

  removeLeftovers(dir.path(), LeftoverFolder::Bid);
  removeLeftovers(dir.path(), LeftoverFolder::Export);

  EXPECT_FALSE(present(dir / staged));
  EXPECT_TRUE(fs::is_symlink(dir / tmpLink));
  EXPECT_TRUE(fs::is_symlink(dir / stagedLink));
  EXPECT_EQ(readFile(outside / "mine.pdf"), "mine");
  // A missing folder has nothing to remove.
  EXPECT_TRUE(removeLeftovers(dir / "gone", LeftoverFolder::Bid).removed.empty());
}

// A writer in another process: creates the file as our writers do, locks it, writes and waits
// until told to end.
class LiveWriter {
 public:
  explicit LiveWriter(const fs::path& file) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(end_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      lockWhileWritten(fd);
      (void)!::write(fd, "half", 4);
      (void)!::write(ready[1], "r", 1);
      char c;
      (void)!::read(end_[0], &c, 1);
      ::_exit(0);
    }
    char c;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~LiveWriter() {
    (void)!::write(end_[1], "e", 1);
    int status;
    ::waitpid(pid_, &status, 0);
    ::close(end_[0]);
    ::close(end_[1]);
  }

 private:
  pid_t pid_;
  int end_[2];
};

TEST(LeftoverGuard, WhatAWriterStillHoldsOrJustMadeStays) {
  testutil::TempDir dir;
  const fs::path written = temporaryBeside(dir / "SUP1-PKG1.tree");
  const fs::path fresh = temporaryBeside(dir / "SUP1-PKG1.json");
  const fs::path staged = dir / stagingFolderName("甲_公司", false);
  const fs::path stagedLater = dir / stagingFolderName("乙_公司", false);
  {
    LiveWriter writer(written);
    age(written);  // a writer idle for long: its lock alone keeps the file
    writeFile(fresh, "half");
    fs::create_directories(staged / "docs");
    age(staged);
    WriterLock stagedHeld = lockWhileStaged(staged);
    // A staged folder whose top is old but into which a file was just written.
    fs::create_directories(stagedLater / "docs");
    age(stagedLater);
    writeFile(stagedLater / "docs" / "a.pdf", "%PDF");

    LeftoverCleanup bid = removeLeftovers(dir.path(), LeftoverFolder::Bid);
    LeftoverCleanup exported = removeLeftovers(dir.path(), LeftoverFolder::Export);

    EXPECT_TRUE(bid.removed.empty());
    // The bid folder takes staged folders too (an import's copy).
    EXPECT_THAT(bid.left, ::testing::UnorderedElementsAre(written, fresh, staged, stagedLater));
    EXPECT_TRUE(exported.removed.empty());
    EXPECT_THAT(exported.left, ::testing::UnorderedElementsAre(staged, stagedLater));
  }
  // Writers gone and time passed: all of it goes.
  for (const fs::path& p : {written, fresh, stagedLater}) age(p);
  EXPECT_EQ(removeLeftovers(dir.path(), LeftoverFolder::Export).removed.size(), 2u);
  EXPECT_EQ(removeLeftovers(dir.path(), LeftoverFolder::Bid).removed.size(), 2u);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(LeftoverGuard, AnotherUsersLeftoverStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  testutil::TempDir dir;
  const fs::path theirs = temporaryBeside(dir / "SUP1-PKG1.tree");
  writeFile(theirs, "half");
  ASSERT_EQ(::chown(theirs.c_str(), 4321, 4321), 0);
  age(theirs);
  removeLeftovers(dir.path(), LeftoverFolder::Bid);
  EXPECT_TRUE(present(theirs));
}

TEST(LeftoverAside, ADeviationTableGoesBackOnlyWhereItsReplacementNeverArrived) {
  testutil::TempDir dir;
  const fs::path lost = asideWhileReplaced(dir / "techDeviation.pdf");
  writeFile(lost, "old deviation table");
  writeFile(dir / "bidDeviation.pdf", "new");
  const fs::path replaced = asideWhileReplaced(dir / "bidDeviation.pdf");
  writeFile(replaced, "old");

  LeftoverCleanup done = removeLeftovers(dir.path(), LeftoverFolder::Bid);

  EXPECT_EQ(readFile(dir / "techDeviation.pdf"), "old deviation table");
  EXPECT_FALSE(present(lost));
  EXPECT_EQ(readFile(dir / "bidDeviation.pdf"), "new");
  EXPECT_FALSE(present(replaced));
  EXPECT_THAT(done.putBack, ::testing::ElementsAre(dir / "techDeviation.pdf"));

  // While the import that set it aside still runs, it is left, whatever its age.
  const fs::path held = asideWhileReplaced(dir / "techDeviation.pdf");
  WriterLock lock = lockWhileSetAside(dir / "techDeviation.pdf");
  fs::rename(dir / "techDeviation.pdf", held);
  age(held);
  removeLeftovers(dir.path(), LeftoverFolder::Bid);
  EXPECT_TRUE(present(held));
  EXPECT_FALSE(present(dir / "techDeviation.pdf"));
}

TEST(LeftoverAside, PuttingBackNeverReplacesWhatAppearedMeanwhile) {
  testutil::TempDir dir;
  // A file set aside, and an export subfolder set aside (with its marker).
  const fs::path aside = asideWhileReplaced(dir / "techDeviation.pdf");
  writeFile(aside, "old");
  fs::create_directories(dir / "甲_公司");
  writeFile(dir / "甲_公司" / "甲.标书", "last export");
  fs::create_directory(dir / "staged");
  const fs::path folderAside = dir / stagingFolderName("甲_公司", true);
  {
    WriterLock marker = markSubfolderSetAside(dir / "甲_公司", dir / "staged");
    fs::rename(dir / "甲_公司", folderAside);
  }
  LeftoverHooks race;
  race.beforePutBack = [](const fs::path& original) {
    if (original.filename() == "techDeviation.pdf")
      writeFile(original, "appeared");
    else
      fs::create_directory(original);  // even an empty folder is not replaced
  };

  LeftoverCleanup bid = removeLeftovers(dir.path(), LeftoverFolder::Bid, race);
  LeftoverCleanup exported = removeLeftovers(dir.path(), LeftoverFolder::Export, race);

  EXPECT_EQ(readFile(dir / "techDeviation.pdf"), "appeared");
  EXPECT_EQ(readFile(aside), "old");
  EXPECT_TRUE(fs::is_empty(dir / "甲_公司"));
  EXPECT_EQ(readFile(folderAside / "甲.标书"), "last export");
  EXPECT_TRUE(bid.putBack.empty());
  EXPECT_TRUE(exported.putBack.empty());
  EXPECT_EQ(bid.failures.size() + exported.failures.size(), 2u);

  // What now stands there is not its successor: a later start keeps the aside too.
  removeLeftovers(dir.path(), LeftoverFolder::Export);
  EXPECT_EQ(readFile(folderAside / "甲.标书"), "last export");
}

TEST(LeftoverAside, AnExportSubfolderSetAsideGoesBackByItsMarkerOrGoesAfterItsSuccessor) {
  testutil::TempDir dir;
  auto setAside = [&](const std::string& name, bool withMarker) {
    fs::create_directories(dir / name);
    writeFile(dir / name / "a.标书", "export of " + name);
    const fs::path staged = dir / stagingFolderName(name, false);
    fs::create_directory(staged);
    const fs::path aside = dir / stagingFolderName(name, true);
    WriterLock marker = withMarker ? markSubfolderSetAside(dir / name, staged) : WriterLock();
    fs::rename(dir / name, aside);
    return std::pair{staged, aside};
  };
  // Killed between the two renames: the name is free, the aside goes back, its marker goes.
  auto [stagedA, asideA] = setAside("甲_公司", true);
  // Killed after them: its successor took the name, the aside goes.
  auto [stagedB, asideB] = setAside("乙_公司", true);
  fs::rename(stagedB, dir / "乙_公司");
  // Without a marker nothing tells its name: it stays.
  auto [stagedC, asideC] = setAside("丙_公司", false);

  LeftoverCleanup done = removeLeftovers(dir.path(), LeftoverFolder::Export);

  EXPECT_EQ(readFile(dir / "甲_公司" / "a.标书"), "export of 甲_公司");
  EXPECT_EQ(testutil::run("ls -A " + testutil::shellQuote((dir / "甲_公司").string())).output, "a.标书\n");
  EXPECT_FALSE(present(asideA));
  EXPECT_FALSE(present(asideB));
  EXPECT_TRUE(fs::is_directory(dir / "乙_公司"));
  EXPECT_EQ(readFile(asideC / "a.标书"), "export of 丙_公司");
  EXPECT_THAT(done.putBack, ::testing::ElementsAre(dir / "甲_公司"));
  // The young staged folders stay until the quiet period has passed.
  EXPECT_TRUE(present(stagedA));
}

// Whatever already stands at the marker's name in a subfolder about to be set aside is the
// supplier's unless it is a marker a killed commit left for this very subfolder: only that one
// is written over; nothing else is opened for writing, let alone emptied.
TEST(LeftoverAside, TheMarkerNeverOverwritesWhatStandsAtItsName) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& marker, const fs::path& elsewhere)> lay;
    bool ours;  // a marker is written
  };
  // As a commit writes it: its successor's inode and the subfolder's name.
  auto strayMarker = [](const fs::path& marker, const fs::path&) { writeFile(marker, "12345\n甲_公司"); };
  const std::vector<Case> cases = {
      {"nothing there", [](const fs::path&, const fs::path&) {}, true},
      {"a marker a killed commit left", strayMarker, true},
      {"a file of the supplier's", [](const fs::path& m, const fs::path&) { writeFile(m, "mine"); }, false},
      {"a second link to a file elsewhere",
       [](const fs::path& m, const fs::path& elsewhere) {
         writeFile(elsewhere, "mine");
         fs::create_hard_link(elsewhere, m);
       },
       false},
      {"a link to a file elsewhere",
       [](const fs::path& m, const fs::path& elsewhere) {
         writeFile(elsewhere, "mine");
         fs::create_symlink(elsewhere, m);
       },
       false},
      {"a folder", [](const fs::path& m, const fs::path&) { fs::create_directories(m / "x"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const fs::path sub = dir / "甲_公司", marker = sub / std::string(kSetAsideSubfolderMarker);
    const fs::path elsewhere = dir / "别处.txt", staged = dir / "staged";
    fs::create_directories(sub);
    fs::create_directory(staged);
    c.lay(marker, elsewhere);
    const bool wasFile = fs::is_regular_file(fs::symlink_status(marker));
    {
      WriterLock lock = markSubfolderSetAside(sub, staged);
      EXPECT_EQ(holdsSetAsideMarker(sub, "甲_公司"), c.ours);
      struct stat st;
      ASSERT_EQ(::stat(staged.c_str(), &st), 0);
      if (c.ours) {
        EXPECT_EQ(readFile(marker), std::to_string(st.st_ino) + "\n甲_公司");
      }
    }
    if (!c.ours && wasFile) {
      EXPECT_EQ(readFile(marker), "mine");
    }
    if (fs::exists(elsewhere)) {
      EXPECT_EQ(readFile(elsewhere), "mine");
    }
    // Released with the subfolder still in place: a marker of ours goes, nothing else does.
    EXPECT_EQ(fs::exists(fs::symlink_status(marker)), !c.ours);
  }
}

}  // namespace
