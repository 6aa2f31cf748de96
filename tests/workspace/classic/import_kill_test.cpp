// A classic import killed between any two of its writes, over real folders: a child process
// imports a PDF with the "HRPT" frame's watermark and is killed (SIGKILL) at the named step;
// then the package is opened again. The import is then complete (copy in place, stamped,
// listed) or absent (no copy, no row), the list reads back whole, a rebuild of the list lists
// no copy the list never named, and the supplier's own files in the bid folder stay as they
// were. Checked with md5sum and the folder's entries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "common/text.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "platform/temporary_names.h"
#include "support/classic_fakes.h"
#include "support/document_frame.h"
#include "support/entry_fakes.h"
#include "support/import_kills.h"
#include "support/pdf_kinds.h"
#include "support/program_paths.h"
#include "support/testutil.h"
#include "workspace/classic/classic_file_list.h"
#include "workspace/classic/classic_outline_controller.h"
#include "workspace/classic/document_import.h"
#include "workspace/package/file_copy.h"
#include "workspace/package/project_list.h"

namespace fs = std::filesystem;
using testsupport::KillAt;
using testsupport::KilledCopier;
using namespace quenby;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

constexpr const char* kStamp = "%stamped ";

// The "HRPT" frame as the import uses it: it opens a document and stamps the one it shows,
// writing it anew as the seal client does.
class StampingFrame : public DocumentFrame {
 public:
  Authority::Kind authority() const override { return Authority::Hrpt; }
  void open(const std::string& path) override { shown_ = path; }
  void close() override { shown_.clear(); }
  int waterMark(const std::string&, const std::string& first, const std::string&) override {
    std::optional<std::string> bytes = readWholeFile(shown_);
    if (!bytes) return 0;
    writeFileAtomically(shown_, *bytes + "\n" + kStamp + first + "\n");
    return 1;
  }

 private:
  std::string shown_;
};

// Where the import is stopped: inside the copy routine (half of the file written), or at one
// of the import's own steps; or not at all.
enum class Stop { InsideCopy, CopyMade, CopyStamped, ListWritten, Never };

// One package of a supplier: the program's folders, the bid folder with the supplier's own
// files, the opening of the package and an import in it.
struct Package {
  TempDir folder;
  ProgramPaths paths = testsupport::startedProgramPaths(folder.path());
  fs::path bids = folder / "bids" / "设备采购(1)";
  OpenPackage package;
  MainWindowState w{package};
  Session session;
  ServerPolicy policy;
  classictest::FakePage page;
  StampingFrame frame;
  ClassicContext ctx{page, w, session, policy, [this](const Authority&) -> SigningFrame* { return &frame; }, page};
  // The supplier's own files, some named near the program's own names.
  const std::vector<std::string> ownFiles = {"投标函.pdf", ".备份.pdf", ".投标函.pdf.backup.tmp",
                                             "0A1B2C3D-0000-4000-8000-00000000000A.pdf.bak"};

  Package() {
    paths.bidDocumentRoot = folder / "bids";
    session.supplierId = "SUP1";
    session.tenderFileUrl = "http://127.0.0.1:1/ebid/services/tenderFile?wsdl";
    policy.singleFileSizeMb = 1;
    package.setIdentity("PKG01", "SUP1-PKG01", paths.dataFolder());
    package.setNames("设备采购(1)", {}, "1");
    package.setBidFolder(bids);
    w.gCA = "HRPT";
    w.pdfCountLimit = "-1";
    fs::create_directories(bids);
    fs::create_directories(paths.dataFolder());
    for (const std::string& name : ownFiles) writeFile(bids / name, pdfkinds::commentedPdf(1, "own " + name));
  }
  fs::path fileList() const { return package.workingFile(WorkingFile::FileList); }

  // Imports `source` as the list on disk has it; steps and copier stand in for a kill.
  void import(const fs::path& source, IImportSteps* steps = nullptr, IFileCopier& copier = systemFileCopier()) {
    PageMarks marks{ctx};
    ClassicNavigation nav{ctx, marks};
    DocumentImport docs{ctx, nav, {}, copier};
    docs.setRows(restoreFileList(fileList(), bids, {}).rows);
    docs.setStepObserver(steps);
    page.files = {source.string()};
    page.fileRow = 0;
    docs.ListView1Click();
  }

  // Opens the package as the workspace entry does; the rows it shows.
  std::vector<FileListRow> open() {
    ProjectRow row;
    row.caption = "设备采购";
    row.subItems[siPackageId] = "PKG01";
    row.subItems[siCA] = "HRPT";
    entrytest::FakePackageShell shell;
    shell.row = &row;
    entrytest::FakeFrameSetup frames;
    entrytest::FakeOutlineSelection outline;
    HttpInteractOptions o;
    o.log = [](std::string_view) {};
    o.ignoreCertificateErrors = [] { return false; };
    o.connectTimeoutMs = 500;
    THttpInteract http(o, "http://127.0.0.1:1/ebid");  // nothing listens there
    page.rows.clear();
    ClassicOutlineController entry(page, w, paths, session, policy, http, shell, frames, outline,
                                   [](std::string_view) {});
    entry.btnBidMngClick();
    return page.rows;
  }

  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(bids)) names.insert(e.path().filename().string());
    return names;
  }
};

std::string md5sum(const fs::path& file) {
  auto r = testutil::run("md5sum " + testutil::shellQuote(file.string()));
  return r.output.substr(0, 32);
}

struct KillCase {
  const char* name;
  Stop stop;
  bool imported;  // the import is complete after the next opening
};

class KilledImport : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledImport, LeavesTheWholeImportOrNone) {
  const KillCase& c = GetParam();
  Package p;
  // One document imported before, in full.
  const fs::path first = p.folder / "in" / "资格证明.pdf";
  writeFile(first, pdfkinds::commentedPdf(2, "first"));
  p.import(first);
  ASSERT_TRUE(p.page.messages.empty()) << p.page.messages[0];
  const std::vector<FileListRow> before = restoreFileList(p.fileList(), p.bids, {}).rows;
  ASSERT_EQ(before.size(), 2u);
  std::map<std::string, std::string> own;
  for (const std::string& name : p.ownFiles) own[name] = readFile(p.bids / name);

  // The second import, in a child process killed at the step.
  const fs::path second = p.folder / "in" / "技术方案.pdf";
  writeFile(second, pdfkinds::commentedPdf(3, "second"));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KilledCopier killedCopier;
    std::optional<KillAt> killAt;
    if (c.stop == Stop::CopyMade) killAt.emplace(ImportStep::CopyMade);
    if (c.stop == Stop::CopyStamped) killAt.emplace(ImportStep::CopyStamped);
    if (c.stop == Stop::ListWritten) killAt.emplace(ImportStep::ListWritten);
    if (c.stop == Stop::InsideCopy)
      p.import(second, nullptr, killedCopier);
    else
      p.import(second, killAt ? &*killAt : nullptr);
    _exit(p.page.messages.empty() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (c.stop == Stop::Never) {
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the import passed the step: " << status;
  }

  // The next opening.
  const std::vector<FileListRow> shown = p.open();
  RestoredFileList onDisk = restoreFileList(p.fileList(), p.bids, {});
  EXPECT_TRUE(onDisk.damage.empty()) << onDisk.damage;
  EXPECT_EQ(shown, onDisk.rows);
  ASSERT_EQ(onDisk.rows.size(), c.imported ? 3u : 2u);
  EXPECT_EQ(onDisk.rows[1], before[1]);

  // Every listed document is in place, stamped, and listed with its source's MD5.
  std::set<std::string> expected(p.ownFiles.begin(), p.ownFiles.end());
  const fs::path sources[] = {first, second};
  for (size_t i = 1; i < onDisk.rows.size(); ++i) {
    const std::string stored = onDisk.rows[i].subItems[0];
    expected.insert(stored);
    EXPECT_EQ(onDisk.rows[i].caption, sources[i - 1].filename().string());
    EXPECT_EQ(onDisk.rows[i].subItems[2], md5sum(sources[i - 1]));
    const std::string bytes = readFile(p.bids / stored);
    EXPECT_TRUE(bytes.starts_with("%PDF-1.")) << stored;
    EXPECT_NE(bytes.find(kStamp), std::string::npos) << stored << " carries no watermark";
  }
  // Nothing else is in the bid folder but, for a while, the hidden staging folder of the killed
  // import: a crash's leftover that young may still be a writer's on a share that passes no
  // locks, so it goes at an opening once it is older (a later opening is played by its age).
  std::set<std::string> left = p.entries();
  for (const std::string& name : left)
    if (!expected.contains(name)) {
      EXPECT_EQ(leftoverKindIn(LeftoverFolder::Bid, name), LeftoverKind::StagedFolder) << name;
      testutil::setTimesBack(p.bids / name, std::chrono::hours(1));
    }
  if (left != expected) p.open();
  // Nothing else is in the bid folder: no copy, whole or half, under any name.
  EXPECT_EQ(p.entries(), expected);
  for (const auto& [name, bytes] : own) EXPECT_EQ(readFile(p.bids / name), bytes) << name;

  // A rebuild of the list (the list damaged) lists what the list named, and nothing more.
  writeFile(p.fileList(), "{\"data\":[");
  RestoredFileList rebuilt = restoreFileList(p.fileList(), p.bids, {});
  EXPECT_FALSE(rebuilt.damage.empty());
  std::set<std::string> rebuiltNames, listedNames;
  for (size_t i = 1; i < rebuilt.rows.size(); ++i) rebuiltNames.insert(rebuilt.rows[i].subItems[0]);
  for (size_t i = 1; i < onDisk.rows.size(); ++i) listedNames.insert(onDisk.rows[i].subItems[0]);
  EXPECT_EQ(rebuiltNames, listedNames);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, KilledImport,
                         ::testing::Values(KillCase{"InsideTheCopy", Stop::InsideCopy, false},
                                           KillCase{"CopyMade", Stop::CopyMade, false},
                                           KillCase{"CopyStamped", Stop::CopyStamped, false},
                                           KillCase{"ListWritten", Stop::ListWritten, true},
                                           KillCase{"NotKilled", Stop::Never, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the opening brings into place: only a complete PDF copy in a staging folder of a
// stored name the list holds whose file is missing; never over a file, never through a link,
// never when the list cannot be read.
TEST(FinishInterruptedImports, OnlyAListedMissingDocumentsCompleteCopyComesIntoPlace) {
  TempDir dir;
  TempDir outside;
  const fs::path bids = dir / "bids";
  const std::string pdf = pdfkinds::commentedPdf(1, "copy");
  const char* missing = "0A1B2C3D-0000-4000-8000-00000000000A.pdf";   // listed, copy waiting
  const char* notPdf = "0A1B2C3D-0000-4000-8000-00000000000B.pdf";    // listed, copy is no PDF
  const char* present = "0A1B2C3D-0000-4000-8000-00000000000C.pdf";   // listed and in place
  const char* linked = "0A1B2C3D-0000-4000-8000-00000000000D.pdf";    // listed, staging is a link
  const char* unlisted = "0A1B2C3D-0000-4000-8000-00000000000E.pdf";  // no row names it
  const char* other = "0A1B2C3D-0000-4000-8000-00000000000F.pdf";     // listed, copy staged for another
  auto stage = [&](const char* stored, const char* as, const std::string& bytes) {
    const fs::path staging = importStagingFolder(bids, stored);
    writeFile(staging / as, bytes);
    return staging;
  };
  const fs::path waiting = stage(missing, missing, pdf);
  stage(notPdf, notPdf, "half");
  writeFile(bids / present, "the document in place");
  stage(present, present, pdf);
  writeFile(outside / linked, pdf);
  fs::create_symlink(outside.path(), importStagingFolder(bids, linked));
  stage(unlisted, unlisted, pdf);
  stage(missing, other, pdf);
  std::vector<FileListRow> rows = {{std::string(kImportEntryCaption), {std::string(kImportEntryCaption)}}};
  for (const char* name : {missing, notPdf, present, linked, other}) rows.push_back({"x.pdf", {name, "t", "m"}});
  writeFileList(dir / "x.filelist", rows);

  // A list that cannot be read names nothing.
  writeFile(dir / "damaged.filelist", "{\"data\":[");
  EXPECT_TRUE(finishInterruptedImports(dir / "damaged.filelist", bids).moved.empty());
  EXPECT_FALSE(fs::exists(bids / missing));

  FinishedImports done = finishInterruptedImports(dir / "x.filelist", bids);
  ASSERT_EQ(done.moved.size(), 1u);
  EXPECT_EQ(done.moved[0].from, waiting / missing);
  EXPECT_EQ(done.moved[0].to, bids / missing);
  EXPECT_TRUE(done.failures.empty());
  EXPECT_EQ(readFile(bids / missing), pdf);
  for (const char* name : {notPdf, linked, unlisted, other}) EXPECT_FALSE(fs::exists(bids / name)) << name;
  EXPECT_EQ(readFile(bids / present), "the document in place");
  EXPECT_EQ(readFile(outside / linked), pdf);

  // Never renamed over a name already taken.
  writeFile(dir / "from", "new");
  try {
    renameToFreeName(dir / "from", bids / present);
    ADD_FAILURE() << "renamed over a file";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EEXIST);
  }
  EXPECT_EQ(readFile(dir / "from"), "new");
  EXPECT_EQ(readFile(bids / present), "the document in place");
  // The same on a stick without links nor the rename without replace: into a free name only.
  {
    const FileSystemWithoutLinks stick;
    EXPECT_THROW(renameToFreeName(dir / "from", bids / present), std::system_error);
    EXPECT_EQ(readFile(bids / present), "the document in place");
    renameToFreeName(dir / "from", bids / "free.pdf");
    EXPECT_EQ(readFile(bids / "free.pdf"), "new");
    EXPECT_FALSE(fs::exists(dir / "from"));
  }
}

// Which list names a copy: every row of a readable list but the import entry, wherever the
// parser puts that entry; in a list that is no JSON, the stored name as a JSON string.
TEST(FinishInterruptedImports, EveryRowButTheImportEntryAndADamagedListStillName) {
  const std::string pdf = pdfkinds::commentedPdf(1, "copy");
  const std::string first = "0A1B2C3D-0000-4000-8000-00000000000A.pdf";
  const std::string second = "0A1B2C3D-0000-4000-8000-00000000000B.pdf";
  const std::string entry = R"({"caption":"导入标书文件...","subitems":"导入标书文件...","uptime":"","filemd5":""})";
  const auto row = [](const std::string& stored) {
    return R"({"caption":"a.pdf","subitems":")" + stored + R"(","uptime":"2024-05-20 09:30:00","filemd5":"x"})";
  };
  struct Case {
    const char* what;
    std::string list;
    std::set<std::string> moved;
  } cases[] = {
      {"a document row first", R"({"data":[)" + row(first) + "," + entry + "]}", {first}},
      {"no import entry at all", R"({"data":[)" + row(first) + "," + row(second) + "]}", {first, second}},
      {"the entry first", R"({"data":[)" + entry + "," + row(second) + "]}", {second}},
      {"damaged, cut after the first name",
       R"({"data":[)" + entry + "," + row(first).substr(0, row(first).find(first) + first.size() + 1),
       {first}},
      {"damaged before any name", R"({"data":[)" + entry.substr(0, 30), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path bids = dir / "bids";
    for (const std::string& stored : {first, second}) writeFile(importStagingFolder(bids, stored) / stored, pdf);
    writeFile(dir / "x.filelist", common::utf8ToAnsi(c.list));
    FinishedImports done = finishInterruptedImports(dir / "x.filelist", bids);
    EXPECT_TRUE(done.failures.empty());
    std::set<std::string> moved;
    for (const FinishedImport& m : done.moved) moved.insert(m.to.filename().string());
    EXPECT_EQ(moved, c.moved);
    for (const std::string& stored : {first, second}) {
      EXPECT_EQ(fs::exists(bids / stored), c.moved.contains(stored)) << stored;
      if (c.moved.contains(stored)) {
        EXPECT_EQ(readFile(bids / stored), pdf);
      }
    }
  }
}

// An import killed once its list named the copy, then the list damaged before the next opening
// (cut after the copy's name): the copy is brought into place, the cleanup leaves the staging
// folders while the list cannot be read, and the list's recovery lists the document. The next
// opening, the list whole again, removes the empty staging folder.
TEST(FinishInterruptedImports, ACopyNamedByADamagedListIsKeptAndListedByItsRecovery) {
  Package p;
  const fs::path first = p.folder / "in" / "资格证明.pdf";
  writeFile(first, pdfkinds::commentedPdf(2, "first"));
  p.import(first);
  const fs::path second = p.folder / "in" / "技术方案.pdf";
  writeFile(second, pdfkinds::commentedPdf(3, "second"));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KillAt killAt(ImportStep::ListWritten);
    p.import(second, &killAt);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::vector<FileListRow> listed = restoreFileList(p.fileList(), p.bids, {}).rows;
  ASSERT_EQ(listed.size(), 3u);
  const std::string stored = listed[2].subItems[0];
  ASSERT_FALSE(fs::exists(p.bids / stored));
  const std::string text = readFile(p.fileList());
  writeFile(p.fileList(), text.substr(0, text.find(stored) + stored.size() + 1));
  for (const std::string& name : p.entries())
    if (leftoverKindIn(LeftoverFolder::Bid, name) == LeftoverKind::StagedFolder)
      testutil::setTimesBack(p.bids / name, std::chrono::hours(1));

  const std::vector<FileListRow> shown = p.open();
  ASSERT_TRUE(fs::exists(p.bids / stored));
  EXPECT_TRUE(readFile(p.bids / stored).starts_with("%PDF-1."));
  EXPECT_NE(readFile(p.bids / stored).find(kStamp), std::string::npos);  // the whole, stamped copy
  std::set<std::string> shownNames;
  for (size_t i = 1; i < shown.size(); ++i) shownNames.insert(shown[i].subItems[0]);
  EXPECT_EQ(shownNames, (std::set<std::string>{listed[1].subItems[0], stored}));

  for (const std::string& name : p.entries())
    if (leftoverKindIn(LeftoverFolder::Bid, name) == LeftoverKind::StagedFolder)
      testutil::setTimesBack(p.bids / name, std::chrono::hours(1));
  p.open();
  for (const std::string& name : p.entries())
    EXPECT_NE(leftoverKindIn(LeftoverFolder::Bid, name), LeftoverKind::StagedFolder) << name;
  EXPECT_TRUE(fs::exists(p.bids / stored));
}

}  // namespace
