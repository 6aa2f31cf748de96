// A hosted "导入PDF" or "附件上传" killed between any two of its writes, over real folders: a child
// process imports with a frame that stamps the copy as the seal client does and is killed
// (SIGKILL) at the named step; then the package is opened again. The import is then complete
// (the copy in place, stamped for a PDF, named by the upload tree) or absent (no copy, the item
// as before), and nothing else is left in the bid folder: no copy that no working file names.
// The supplier's own files stay as they were. Checked with md5sum and the folder's entries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "platform/atomic_file.h"
#include "platform/temporary_names.h"
#include "support/entry_fakes.h"
#include "support/hosted_fakes.h"
#include "support/import_kills.h"
#include "support/pdf_kinds.h"
#include "workspace/hosted/hosted_response_tree.h"
#include "workspace/hosted/hosted_upload_controller.h"
#include "workspace/package/file_copy.h"
#include "workspace/package/leftovers.h"
#include "workspace/package/tree_file.h"

using namespace hostedtest;
namespace fs = std::filesystem;
using testsupport::KillAt;
using testsupport::KilledCopier;
using testutil::readFile;
using testutil::writeFile;

namespace {

constexpr const char* kStamp = "%stamped ";

const char* kReply = R"({"code":"200","msg":"成功","data":{"updateVersion":"1","tree":[
  {"title":"投标文件","context":"","children":[{"requestId":"11","title":"报价函","context":"c","actionType":"0","sealNeed":"1"},
    {"requestId":"12","title":"营业执照","actionType":"2","sealNeed":"0","importedFileType":"jpg,pdf"}]},
  {"title":"电子报价","children":[{"requestId":"13","title":"开标一览表","actionType":"1","sealNeed":"1"}]}]}})";

// The "HRPT" frame as the import uses it: it stamps the document it is told, writing it anew
// as the seal client does.
struct StampingFrame : FakeFrame {
  int waterMark(const std::string& file, const std::string& first, const std::string& second) override {
    FakeFrame::waterMark(file, first, second);
    std::optional<std::string> bytes = readWholeFile(file);
    if (!bytes) return 0;
    writeFileAtomically(file, *bytes + "\n" + kStamp + first + "\n");
    return 1;
  }
};

enum class Stop { InsideCopy, CopyStaged, CopyStamped, TreeWritten, Never };

// One hosted package of a supplier: the program's folders, the bid folder with the supplier's
// own files, the opening of the package and an import in it.
struct Package {
  HostedPackage pkg;
  FakeHostedView hostedView;
  OpenPackage package = pkg.opened();
  MainWindowState state{package};
  entrytest::FakePackageShell shell;
  entrytest::FakeFrameSetup frameSetup;
  HostedWorkspaceController entry{hostedView, state, pkg.paths, pkg.session, pkg.policy, env(), shell, frameSetup};
  FakeUploadView view;
  StampingFrame frame;
  FakeStepFrames frames{&frame};
  FakePriceHashes hashes;
  FakeReviewVolumes review;
  const std::vector<std::string> ownFiles = {"投标函.pdf", ".备份.pdf", ".投标函.pdf.backup.tmp",
                                             "0A1B2C3D-0000-4000-8000-00000000000A.pdf.bak"};

  Package() {
    pkg.policy.singleFileSizeMb = 1;
    fs::create_directories(pkg.bidFolder());
    for (const std::string& name : ownFiles) writeFile(pkg.bidFolder() / name, pdfkinds::commentedPdf(1, name));
  }
  HostedWorkspaceEnvironment env() {
    HostedWorkspaceEnvironment e;
    e.getResponseTree = [](const std::string&, const std::string&, const std::string&, const std::string&) {
      return encodeReply(kReply);
    };
    e.log = [](std::string_view) {};
    e.appPath = "/opt/quenby/Quenby";
    return e;
  }
  fs::path bids() const { return pkg.bidFolder(); }
  // Opens the package as "上传文件" does: the kept trees, or the server's at the first opening.
  void open() { entry.btnSaasXYClick(&pkg.row); }
  TreeNode* item(const std::string& id) {
    TreeNode* found = nullptr;
    state.tvsaas.forEach([&](TreeNode& n) {
      if (n.request() && n.request()->requestId == id) found = &n;
    });
    return found;
  }
  // Imports the file into the item ("11" a PDF, "12" an attachment).
  void import(const std::string& id, const fs::path& source, IImportSteps* steps = nullptr,
              IFileCopier& copier = systemFileCopier()) {
    HostedUploadController upload(view, state, pkg.session, pkg.policy, frames, hashes, &review, nullptr, copier);
    upload.setStepObserver(steps);
    state.tvsaas.select(item(id));
    view.choices = {source};
    if (id == "11")
      upload.saasinpdfClick();
    else
      upload.affixupClick();
  }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(bids())) names.insert(e.path().filename().string());
    return names;
  }
};

std::string md5sum(const fs::path& file) {
  auto r = testutil::run("md5sum " + testutil::shellQuote(file.string()));
  return r.output.substr(0, 32);
}

struct KillCase {
  const char* name;
  const char* item;  // "11" the PDF, "12" the attachment
  Stop stop;
  bool imported;  // the import is complete after the next opening
};

class KilledUpload : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledUpload, LeavesTheWholeImportOrNone) {
  const KillCase& c = GetParam();
  const bool pdf = std::string(c.item) == "11";
  Package p;
  p.open();
  // The item holds a file imported before, in full.
  const fs::path first = p.pkg.dir / "in" / (pdf ? "报价函.pdf" : "执照.jpg");
  writeFile(first, pdf ? pdfkinds::commentedPdf(2, "first") : std::string("\xFF\xD8\xFF\xE0 first scan"));
  p.import(c.item, first);
  ASSERT_TRUE(p.view.messages.empty()) << p.view.messages[0];
  const TRequest before = *p.item(c.item)->request();
  ASSERT_TRUE(fs::exists(before.bookMark));
  std::map<std::string, std::string> own;
  for (const std::string& name : p.ownFiles) own[name] = readFile(p.bids() / name);

  // The second import, in a child process killed at the step.
  const fs::path second = p.pkg.dir / "in" / (pdf ? "报价函第二版.pdf" : "执照第二版.jpg");
  writeFile(second, pdf ? pdfkinds::commentedPdf(3, "second") : std::string("\xFF\xD8\xFF\xE0 second scan"));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KilledCopier killedCopier;
    std::optional<KillAt> killAt;
    if (c.stop == Stop::CopyStaged) killAt.emplace(ImportStep::CopyMade);
    if (c.stop == Stop::CopyStamped) killAt.emplace(ImportStep::CopyStamped);
    if (c.stop == Stop::TreeWritten) killAt.emplace(ImportStep::ListWritten);
    if (c.stop == Stop::InsideCopy)
      p.import(c.item, second, nullptr, killedCopier);
    else
      p.import(c.item, second, killAt ? &*killAt : nullptr);
    _exit(p.view.messages.empty() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (c.stop == Stop::Never) {
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the import passed the step: " << status;
  }

  // The next opening.
  p.open();
  EXPECT_TRUE(p.hostedView.messages.empty()) << p.hostedView.messages[0];
  const TreeNode* node = p.item(c.item);
  ASSERT_NE(node, nullptr);
  const TRequest& now = *node->request();
  EXPECT_EQ(node->state(), kUploadImportedState);
  std::set<std::string> expected(p.ownFiles.begin(), p.ownFiles.end());
  expected.insert(before.importedFileName);
  if (c.imported) {
    EXPECT_NE(now.bookMark, before.bookMark);
    EXPECT_EQ(now.bookMark, (p.bids() / now.importedFileName).string());
    EXPECT_EQ(now.importedOriginalFileName, second.filename().string());
    expected.insert(now.importedFileName);
  } else {
    EXPECT_EQ(now.bookMark, before.bookMark);
    EXPECT_EQ(now.importedFileName, before.importedFileName);
    EXPECT_EQ(now.importedOriginalFileName, before.importedOriginalFileName);
  }
  // What the item names is in place: the chosen file's bytes, stamped for a PDF.
  const std::string bytes = readFile(now.bookMark);
  const fs::path source = c.imported ? second : first;
  if (pdf) {
    EXPECT_TRUE(bytes.starts_with(readFile(source))) << now.bookMark;
    EXPECT_NE(bytes.find(kStamp), std::string::npos) << now.bookMark << " carries no watermark";
  } else {
    EXPECT_EQ(md5sum(now.bookMark), md5sum(source));
  }

  // Nothing else is in the bid folder but, for a while, the hidden staging folder of the killed
  // import: a crash's leftover that young may still be a writer's on a share that passes no
  // locks, so it goes at an opening once it is older (a later opening is played by its age).
  const std::set<std::string> left = p.entries();
  for (const std::string& name : left)
    if (!expected.contains(name)) {
      EXPECT_EQ(leftoverKindIn(LeftoverFolder::Bid, name), LeftoverKind::StagedFolder) << name;
      testutil::setTimesBack(p.bids() / name, std::chrono::hours(1));
    }
  if (left != expected) p.open();
  EXPECT_EQ(p.entries(), expected);
  for (const auto& [name, ownBytes] : own) EXPECT_EQ(readFile(p.bids() / name), ownBytes) << name;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, KilledUpload,
                         ::testing::Values(KillCase{"PdfInsideTheCopy", "11", Stop::InsideCopy, false},
                                           KillCase{"PdfCopyStaged", "11", Stop::CopyStaged, false},
                                           KillCase{"PdfCopyStamped", "11", Stop::CopyStamped, false},
                                           KillCase{"PdfTreeWritten", "11", Stop::TreeWritten, true},
                                           KillCase{"PdfNotKilled", "11", Stop::Never, true},
                                           KillCase{"AttachmentInsideTheCopy", "12", Stop::InsideCopy, false},
                                           KillCase{"AttachmentCopyStaged", "12", Stop::CopyStaged, false},
                                           KillCase{"AttachmentTreeWritten", "12", Stop::TreeWritten, true},
                                           KillCase{"AttachmentNotKilled", "12", Stop::Never, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the opening brings into place: only a complete copy in a staging folder of a stored name
// the upload tree names in the bid folder whose file is missing; never over a file, never
// through a link, never when the tree cannot be read; and what stays staged then is not removed.
TEST(FinishInterruptedUploads, OnlyANamedMissingCopyComesIntoPlace) {
  HostedPackage pkg;
  testutil::TempDir outside;
  const fs::path bids = pkg.bidFolder(), tree = pkg.data(".tree");
  const std::string pdf = pdfkinds::commentedPdf(1, "copy");
  const std::string waiting = "0A1B2C3D-0000-4000-8000-00000000000A.pdf";    // named, copy waiting
  const std::string scan = "0A1B2C3D-0000-4000-8000-00000000000B.JPG";       // named attachment
  const std::string half = "0A1B2C3D-0000-4000-8000-00000000000C.pdf";       // named, copy is no PDF
  const std::string present = "0A1B2C3D-0000-4000-8000-00000000000D.pdf";    // named and in place
  const std::string linked = "0A1B2C3D-0000-4000-8000-00000000000E.pdf";     // named, staging is a link
  const std::string unnamed = "0A1B2C3D-0000-4000-8000-00000000000F.pdf";    // no item names it
  const std::string elsewhere = "0A1B2C3D-0000-4000-8000-000000000010.pdf";  // named in another folder
  std::map<std::string, fs::path> staging;  // each name's staging folder (its name is drawn anew)
  auto stage = [&](const std::string& stored, const std::string& bytes) {
    staging[stored] = importStagingFolder(bids, stored);
    writeFile(staging[stored] / stored, bytes);
  };
  stage(waiting, pdf);
  stage(scan, "\xFF\xD8\xFF\xE0 scan");
  stage(half, "half a copy");
  writeFile(bids / present, "the document in place");
  stage(present, pdf);
  writeFile(outside / linked, pdf);
  staging[linked] = importStagingFolder(bids, linked);
  fs::create_symlink(outside.path(), staging[linked]);
  stage(unnamed, pdf);
  stage(elsewhere, pdf);
  TreeModel upload;
  TreeNode* part = upload.add(nullptr, "投标文件", std::make_unique<TRequest>());
  for (const std::string& name : {waiting, scan, half, present, linked, elsewhere}) {
    auto r = std::make_unique<TRequest>();
    r->actionType = "0";
    r->importedFileName = name;
    r->bookMark = ((name == elsewhere ? outside.path() : bids) / name).string();
    upload.add(part, name, std::move(r))->setState(kUploadImportedState);
  }
  const auto log = [](std::string_view) {};

  // A tree that cannot be read names nothing, and the cleanup keeps every staging folder.
  writeFile(tree, "<tree2xml");
  EXPECT_EQ(finishInterruptedUploads(tree, bids, log), 0u);
  const std::set<std::string> staged = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(bids)) names.insert(e.path().filename().string());
    return names;
  }();
  for (const auto& e : fs::directory_iterator(bids))
    if (!e.is_symlink()) testutil::setTimesBack(e.path(), std::chrono::hours(1));
  removeLeftoversOfPackage(bids, tree.parent_path(), tree, log);
  for (const std::string& name : staged) EXPECT_TRUE(fs::exists(fs::symlink_status(bids / name))) << name;

  saveTreeFile(tree, upload, TreeFileKind::Upload, {"app", 1, "", 0});
  EXPECT_EQ(finishInterruptedUploads(tree, bids, log), 2u);
  EXPECT_EQ(readFile(bids / waiting), pdf);
  EXPECT_EQ(readFile(bids / scan), "\xFF\xD8\xFF\xE0 scan");
  for (const std::string& name : {half, linked, unnamed, elsewhere}) EXPECT_FALSE(fs::exists(bids / name)) << name;
  EXPECT_EQ(readFile(bids / present), "the document in place");
  EXPECT_EQ(readFile(outside / linked), pdf);

  // The cleanup removes what no working file names, and what stands in place already; a copy
  // named by the tree and missing from the bid folder stays staged; a link stays as it is.
  for (const auto& e : fs::directory_iterator(bids))
    if (!e.is_symlink()) testutil::setTimesBack(e.path(), std::chrono::hours(1));
  removeLeftoversOfPackage(bids, tree.parent_path(), tree, log);
  for (const std::string& name : {waiting, scan, half, present, unnamed})
    EXPECT_FALSE(fs::exists(staging[name])) << name;
  EXPECT_TRUE(fs::exists(staging[elsewhere] / elsewhere));
  EXPECT_TRUE(fs::is_symlink(staging[linked]));
}

}  // namespace
