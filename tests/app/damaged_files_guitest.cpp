// Damaged working files in the program as main() builds it, driven through its windows: for
// each kind of damage (empty, cut short, random bytes, another format, a folder in its place)
// the settings file "PathConfig.cfg" is damaged before the start, and the classic package's
// outline ".tree" and imported-document list ".filelist" after the program wrote them. Each is
// named in a message, kept aside under a damaged name with its bytes, and the program goes on:
// with the default settings, the outline the server sends again, and the documents found in
// the bid folder, which are then worked with as before; the bid preview finds the outline
// damaged again and shows it written again from the workspace. And what a killed run left under the
// program's temporary names goes at the next start and package opening, while the user's
// files that only look alike stay. The hosted package's upload tree ".tree", review tree
// ".treepsx" and seal tree ".treegz" go the same way in a table of their own: the upload tree is
// asked for again with its imports found again, the review tree made again from the server's
// review items, the seal tree made afresh, and the package carried on to its seals; the bid
// preview window shows the review tree the workspace holds after its file was damaged.
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include "support/gui/shown_tool_tip.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>

#include "common/text.h"
#include "core/damaged_file.h"
#include "core/folder_choice.h"
#include "gui/bid_preview_window.h"
#include "platform/registry_store.h"
#include "platform/temporary_names.h"
#include "support/classic_steps.h"
#include "support/hosted_steps.h"
#include "support/program_fixture.h"
#include "support/sim_guides.h"

using namespace quenby;
namespace fs = std::filesystem;
using programtest::str;

namespace {

constexpr const char* kProject = "北京市档案数字化服务项目";  // classic, "BJCA": no watermark
constexpr const char* kHosted = "福建省政务云运维服务采购项目";

enum class Damage { Empty, CutShort, RandomBytes, AnotherFormat, Folder };

struct DamageCase {
  const char* name;
  Damage damage;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// The user's documents folder, where the default bid folder goes; set for the whole run.
class DocumentsFolder {
 public:
  explicit DocumentsFolder(const fs::path& root) : folder_(root / "文档") {
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) saved_ = v;
    testutil::writeFile(root / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + folder_.string() + "\"\n");
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  ~DocumentsFolder() {
    if (saved_)
      setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  fs::path defaultBids() const { return folder_ / "标书目录"; }

 private:
  fs::path folder_;
  std::optional<std::string> saved_;
};

// The one entry of the folder whose name begins with the file's name and ".damaged-".
fs::path keptAside(const fs::path& file) {
  std::vector<fs::path> found;
  const std::string prefix = file.filename().string() + ".damaged-";
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    if (e.path().filename().string().starts_with(prefix)) found.push_back(e.path());
  EXPECT_EQ(found.size(), 1u) << file;
  return found.empty() ? fs::path() : found.front();
}

// The file as the damage leaves it; `cut`: where a write was cut short. Returns what the
// file then holds ("" for a folder, which holds one file of the user's).
std::string damageFile(Damage damage, const fs::path& file, size_t cut, const std::string& pdfBytes) {
  const std::string whole = testutil::readFile(file);
  std::string bytes;
  switch (damage) {
    case Damage::Empty: break;
    case Damage::CutShort: bytes = whole.substr(0, cut); break;
    case Damage::RandomBytes: {
      std::mt19937 random(7);
      for (int i = 0; i < 300; ++i) bytes += static_cast<char>(random() & 0xFF);
      break;
    }
    case Damage::AnotherFormat: bytes = pdfBytes; break;
    case Damage::Folder:
      fs::remove(file);
      fs::create_directory(file);
      testutil::writeFile(file / "mine.txt", "mine");
      return {};
  }
  testutil::writeFile(file, bytes);
  return bytes;
}

// What was kept aside holds what the damage left.
void keptAsLeft(Damage damage, const fs::path& aside, const std::string& bytes) {
  ASSERT_FALSE(aside.empty());
  if (damage == Damage::Folder)
    EXPECT_EQ(testutil::readFile(aside / "mine.txt"), "mine");
  else
    EXPECT_EQ(testutil::readFile(aside), bytes);
}

// The entries kept aside for the file since `before` (the names kept aside before).
fs::path keptAsideSince(const fs::path& file, const std::set<fs::path>& before) {
  std::vector<fs::path> found;
  const std::string prefix = file.filename().string() + ".damaged-";
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    if (e.path().filename().string().starts_with(prefix) && !before.contains(e.path())) found.push_back(e.path());
  EXPECT_EQ(found.size(), 1u) << file;
  return found.empty() ? fs::path() : found.front();
}

std::set<fs::path> keptAsideNow(const fs::path& folder) {
  std::set<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".damaged-") != std::string::npos) out.insert(e.path());
  return out;
}

// Triggers the action and closes the modal window of that type it opens; whether it opened.
template <typename Window>
bool opensModal(QAction* action) {
  bool opened = false;
  QTimer::singleShot(0, [&] {
    Window* w = nullptr;
    (void)QTest::qWaitFor([&] { return (w = qobject_cast<Window*>(QApplication::activeModalWidget())); }, 10000);
    if (!w) return;
    opened = true;
    w->reject();
  });
  action->trigger();
  return opened;
}

class DamagedFiles : public ::testing::TestWithParam<DamageCase> {
 protected:
  testsim::SimProcess sim;
  programtest::ProgramFolder folders{sim};
  DocumentsFolder documents{folders.root.path()};
  programtest::ProgramRun j{folders};
  programtest::ClassicSteps steps{j, "BJCA", "电子签章"};
  std::string pdfBytes;

  std::string damage(const fs::path& file, size_t cut) { return damageFile(GetParam().damage, file, cut, pdfBytes); }
  void keptAsIs(const fs::path& aside, const std::string& bytes) { keptAsLeft(GetParam().damage, aside, bytes); }
};

TEST_P(DamagedFiles, AreNamedKeptAsideAndTheProgramGoesOnWithWhatItCanRecover) {
  pdfBytes = testutil::readFile(folders.userPdf("别的文件.pdf", 1));
  // The settings file, damaged before the start: the first line cut inside its last character.
  const fs::path pathConfig = folders.program / "PathConfig.cfg";
  const std::string settings = damage(pathConfig, common::utf8ToAnsi(folders.bids.string()).size() - 1);

  j.run([&](programtest::ProgramRun& r) {
    // Told once the program's windows can be shown; the program runs on with the defaults.
    const fs::path settingsAside = keptAside(pathConfig);
    ASSERT_NO_FATAL_FAILURE(keptAsIs(settingsAside, settings));
    EXPECT_EQ(r.startupMessages,
              std::vector<std::string>{"程序设置文件“" + pathConfig.string() + "”已损坏，无法读取。原文件已改名为“" +
                                       settingsAside.filename().string() +
                                       "”保留。程序使用默认设置，投标文件存放路径为“" +
                                       documents.defaultBids().string() + "”，可在“系统设置”中修改。"});
    EXPECT_EQ(testutil::readFile(pathConfig),
              common::utf8ToAnsi(documents.defaultBids().string() + "\r\nfalse\r\nfalse\r\n"));

    // The package worked: a document imported and assigned, so both files are written.
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kProject));
    EXPECT_EQ(r.messages(), std::vector<std::string>{simguide::shownFor(kProject)});
    const fs::path bid = r.package().bidFolderText();
    EXPECT_EQ(bid.parent_path(), documents.defaultBids());
    ASSERT_NO_FATAL_FAILURE(steps.clickNode("资格审查"));
    r.ui.files.push_back(folders.userPdf("资格证明文件.pdf", 2));
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(0));
    auto* list = r.child<QListWidget>("ListView1");
    ASSERT_EQ(list->count(), 2) << r.lastMessage();
    const std::string stored = str(testsupport::shownToolTip(list->item(1)->toolTip()));
    ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(1));
    ASSERT_EQ(r.messages(), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(r.backToList());

    const fs::path tree = r.package().workingFile(WorkingFile::Tree);
    const fs::path fileList = r.package().workingFile(WorkingFile::FileList);
    const std::string treeBytes = damage(tree, testutil::readFile(tree).size() / 2);
    const std::string listBytes = damage(fileList, testutil::readFile(fileList).size() / 2);

    ASSERT_NO_FATAL_FAILURE(r.openPackage(kProject));
    const bool cutShort = GetParam().damage == Damage::CutShort;
    const fs::path treeAside = keptAside(tree), listAside = keptAside(fileList);
    ASSERT_NO_FATAL_FAILURE(keptAsIs(treeAside, treeBytes));
    ASSERT_NO_FATAL_FAILURE(keptAsIs(listAside, listBytes));
    EXPECT_EQ(r.messages(),
              (std::vector<std::string>{"已导入标书文件列表“" + fileList.string() +
                                            "”已损坏，无法读取。原文件已改名为“" + listAside.filename().string() +
                                            "”保留。已按投标文件夹中的文件重新列出1个已导入的标书文件。"
                                            "无法读出原文件名的，以投标文件夹中的存储文件名显示；已从列表删除的文件也会"
                                            "重新列出。",
                                        "应答大纲文件“" + tree.string() + "”已损坏，无法读取。原文件已改名为“" +
                                            treeAside.filename().string() + "”保留。将从服务器重新获取应答大纲。" +
                                            (cutShort ? "已按原文件中仍可读出的内容恢复1个部分的标书文件对应。未能恢复"
                                                        "的，请重新对应标书文件、标记页码并盖章，然后重新加密。"
                                                      : "原有的标书文件对应、页码标记、盖章和加密状态均未能恢复，请"
                                                        "重新对应标书文件、标记页码并盖章，然后重新加密。"),
                                        simguide::shownFor(kProject)}));
    // Both recoveries are over: their markers are gone.
    for (const fs::path& f : {tree, fileList}) EXPECT_FALSE(fs::exists(recoveryMarkerOf(f))) << f;

    // The outline as the server sends it, the document listed by its stored name; a file cut
    // short still told which document the part had.
    TreeNode* part = steps.node("资格审查");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->imageIndex(), cutShort ? 3 : 2);
    EXPECT_EQ(part->request()->bookMark, cutShort ? (bid / stored).string() : "");
    ASSERT_NO_FATAL_FAILURE(steps.clickNode("资格审查"));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(str(list->item(1)->text()), stored);
    EXPECT_EQ(str(testsupport::shownToolTip(list->item(1)->toolTip())), stored);

    // And worked with again: assigned, both files written whole (read by outside parsers).
    if (!cutShort) {
      ASSERT_NO_FATAL_FAILURE(steps.clickDocumentRow(1));
    }
    ASSERT_EQ(r.messages(), std::vector<std::string>{});
    EXPECT_EQ(part->request()->bookMark, (bid / stored).string());
    auto parsed = testutil::run(
        "python3 -c 'import json,sys,xml.etree.ElementTree as E; "
        "x=open(sys.argv[1],\"rb\").read().decode(\"gbk\"); "
        "t=E.fromstring(x[x.index(\"?>\")+2:]); "
        "print(t[0].get(\"requestName\"), t[0].get(\"bookMark\")); "
        "print(*[r[\"subitems\"] for r in json.loads(open(sys.argv[2],\"rb\").read()."
        "decode(\"gbk\"))[\"data\"]])' " +
        testutil::shellQuote(tree.string()) + " " + testutil::shellQuote(fileList.string()));
    EXPECT_EQ(parsed.output, "资格审查 " + (bid / stored).string() + "\n导入标书文件... " + stored + "\n");

    // The preview finds the outline damaged again: it keeps it aside, writes it again from the
    // outline the workspace holds, and opens. (This package needs no attachment, so its
    // attachment window stays disabled; the window's own tests cover it.)
    const size_t outlineNodes = r.state().tv.size();
    {
      const std::set<fs::path> before = keptAsideNow(tree.parent_path());
      const std::string bytes = damage(tree, testutil::readFile(tree).size() / 2);
      EXPECT_TRUE(opensModal<BidPreviewWindow>(r.action("btnPreview")));
      const fs::path aside = keptAsideSince(tree, before);
      ASSERT_NO_FATAL_FAILURE(keptAsIs(aside, bytes));
      EXPECT_EQ(r.messages(),
                std::vector<std::string>{"标书目录文件“" + tree.string() + "”已损坏，无法读取。原文件已改名为“" +
                                         aside.filename().string() + "”保留。已按当前打开的项目重新写入该文件。"});
      TreeModel reread;
      loadTreeFile(tree, TreeFileKind::Outline, reread);
      EXPECT_EQ(reread.size(), outlineNodes);
      EXPECT_FALSE(fs::exists(recoveryMarkerOf(tree)));
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedFiles,
                         ::testing::Values(DamageCase{"Empty", Damage::Empty}, DamageCase{"CutShort", Damage::CutShort},
                                           DamageCase{"RandomBytes", Damage::RandomBytes},
                                           DamageCase{"AnotherFormat", Damage::AnotherFormat},
                                           DamageCase{"Folder", Damage::Folder}),
                         [](const auto& info) { return std::string(info.param.name); });

class DamagedHostedFiles : public DamagedFiles {
 protected:
  // The upload items' files as imported: text -> (stored path, chosen name).
  std::map<std::string, std::pair<std::string, std::string>> imports() {
    std::map<std::string, std::pair<std::string, std::string>> out;
    j.state().tvsaas.forEach([&](TreeNode& n) {
      if (n.request() && n.count() == 0 && !n.request()->actionType.empty())
        out[n.text()] = {n.request()->bookMark, n.request()->importedOriginalFileName};
    });
    return out;
  }
  // The seal tree's rows in a state, sorted.
  std::vector<std::string> sealRows(int state) {
    std::vector<std::string> texts;
    j.state().tvgz.forEach([&](TreeNode& n) {
      if (n.state() == state) texts.push_back(n.text());
    });
    std::sort(texts.begin(), texts.end());
    return texts;
  }
};

TEST_P(DamagedHostedFiles, AreNamedKeptAsideAndThePackageIsCarriedOnToItsSeals) {
  pdfBytes = testutil::readFile(folders.userPdf("别的文件.pdf", 1));
  j.run([&](programtest::ProgramRun& r) {
    HostedWorkspacePage* hosted = r.program().hostedWorkspace();
    ASSERT_NE(hosted, nullptr);
    programtest::HostedSteps hsteps{r, folders, *hosted};
    const Damage kind = GetParam().damage;

    // The package worked up to the seal step, so all three tree files are written.
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kHosted));
    ASSERT_EQ(r.messages(), std::vector<std::string>{simguide::shownFor(kHosted)});
    ASSERT_NO_FATAL_FAILURE(hsteps.importEveryUpload());
    ASSERT_NO_FATAL_FAILURE(hsteps.markEveryReviewItem());
    ASSERT_NO_FATAL_FAILURE(hsteps.typeTheQuotations());
    ASSERT_NO_FATAL_FAILURE(r.press("btnSaasGZ"));
    ASSERT_EQ(r.messages(), std::vector<std::string>{});
    const auto imported = imports();
    ASSERT_EQ(imported.size(), 4u);
    ASSERT_NO_FATAL_FAILURE(r.backToList());
    const fs::path data = r.package().dataFolder();
    const fs::path tree = r.package().workingFile(WorkingFile::Tree);
    const fs::path review = r.package().workingFile(WorkingFile::ReviewTree);
    const fs::path seal = r.package().workingFile(WorkingFile::SealTree);

    // The upload tree: asked for again, every import found again through the other trees.
    std::set<fs::path> before = keptAsideNow(data);
    const std::string treeBytes = damageFile(kind, tree, testutil::readFile(tree).size() / 2, pdfBytes);
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kHosted));
    const fs::path treeAside = keptAsideSince(tree, before);
    ASSERT_NO_FATAL_FAILURE(keptAsLeft(kind, treeAside, treeBytes));
    EXPECT_EQ(r.messages(),
              (std::vector<std::string>{"标书上传目录文件“" + tree.string() + "”已损坏，无法读取。原文件已改名为“" +
                                            treeAside.filename().string() +
                                            "”保留。将从服务器重新获取标书上传目录，已按本项目保留的其他目录文件找回4"
                                            "个已导入的文件。",
                                        simguide::shownFor(kHosted)}));
    EXPECT_EQ(imports(), imported);
    // On through the response step, the marks kept, to the seals: a recovered document sealed.
    ASSERT_NO_FATAL_FAILURE(r.press("btnSaasydxy"));
    EXPECT_EQ(r.messages(), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(r.press("btnSaasGZ"));
    EXPECT_EQ(r.messages(), std::vector<std::string>{});
    EXPECT_EQ(sealRows(12), (std::vector<std::string>{"分项报价表盖章", "开标一览表盖章", "技术方案", "投标函"}));
    ASSERT_NO_FATAL_FAILURE(hsteps.sealItem(programtest::byText(r.state().tvgz, "投标函")));
    ASSERT_NO_FATAL_FAILURE(r.backToList());

    // The review tree: made again from the server's review items, its price tables taken
    // back from the seal tree; the items are mapped and marked again.
    before = keptAsideNow(data);
    const std::string reviewBytes = damageFile(kind, review, testutil::readFile(review).size() / 2, pdfBytes);
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kHosted));
    const fs::path reviewAside = keptAsideSince(review, before);
    ASSERT_NO_FATAL_FAILURE(keptAsLeft(kind, reviewAside, reviewBytes));
    EXPECT_EQ(r.messages(),
              (std::vector<std::string>{"评审响应目录文件“" + review.string() + "”已损坏，无法读取。原文件已改名为“" +
                                            reviewAside.filename().string() +
                                            "”保留。已按服务器的评审项重新生成评审目录，各评审项需重新对应分册并标记页"
                                            "码。",
                                        simguide::shownFor(kHosted)}));
    ASSERT_NO_FATAL_FAILURE(hsteps.markEveryReviewItem());

    // The seal tree, damaged after the program wrote it: made afresh, the seal kept.
    before = keptAsideNow(data);
    const std::string sealBytes = damageFile(kind, seal, testutil::readFile(seal).size() / 2, pdfBytes);
    ASSERT_NO_FATAL_FAILURE(r.press("btnSaasGZ"));
    const fs::path sealAside = keptAsideSince(seal, before);
    ASSERT_NO_FATAL_FAILURE(keptAsLeft(kind, sealAside, sealBytes));
    EXPECT_EQ(r.messages(),
              std::vector<std::string>{"盖章目录文件“" + seal.string() + "”已损坏，无法读取。原文件已改名为“" +
                                       sealAside.filename().string() +
                                       "”保留。已按标书上传目录和评审目录重新生成盖章目录，已盖章的记录保留。"});
    EXPECT_EQ(sealRows(13), std::vector<std::string>{"投标函"});
    EXPECT_EQ(sealRows(12), (std::vector<std::string>{"分项报价表盖章", "开标一览表盖章", "技术方案"}));

    // The bid preview: the review tree's file damaged again, written again from the workspace.
    before = keptAsideNow(data);
    const std::string previewBytes = damageFile(kind, review, testutil::readFile(review).size() / 2, pdfBytes);
    bool shown = false;
    QTimer::singleShot(0, [&] {
      BidPreviewWindow* p = nullptr;
      (void)QTest::qWaitFor([&] { return (p = qobject_cast<BidPreviewWindow*>(QApplication::activeModalWidget())); },
                            10000);
      if (!p) return;
      shown = p->controller().tree().size() == r.state().tvpsx.size();
      p->accept();
    });
    r.action("btnPreviewSaaS")->trigger();
    EXPECT_TRUE(shown);
    const fs::path previewAside = keptAsideSince(review, before);
    ASSERT_NO_FATAL_FAILURE(keptAsLeft(kind, previewAside, previewBytes));
    EXPECT_EQ(r.messages(),
              std::vector<std::string>{"评审响应目录文件“" + review.string() + "”已损坏，无法读取。原文件已改名为“" +
                                       previewAside.filename().string() + "”保留。已按当前打开的项目重新写入该文件。"});
    TreeModel reread;
    loadTreeFile(review, TreeFileKind::Review, reread);
    EXPECT_EQ(reread.size(), r.state().tvpsx.size());
  });
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedHostedFiles,
                         ::testing::Values(DamageCase{"Empty", Damage::Empty}, DamageCase{"CutShort", Damage::CutShort},
                                           DamageCase{"RandomBytes", Damage::RandomBytes},
                                           DamageCase{"AnotherFormat", Damage::AnotherFormat},
                                           DamageCase{"Folder", Damage::Folder}),
                         [](const auto& info) { return std::string(info.param.name); });

// The review items' marks, item by item.
std::map<std::string, std::string> reviewMarks(const TreeModel& review) {
  std::map<std::string, std::string> out;
  review.forEach([&](TreeNode& n) {
    if (n.request() && n.parent()) out[n.text()] = n.request()->bookMark + "|" + n.request()->bookMark_bj;
  });
  return out;
}

// The hosted upload tree damaged, and the server's tree then not to be had: the next openings
// recover it (said each time until it is done) and the review marks are never written over.
TEST(DamagedHostedUploadTree, ReviewMarksSurviveAFailedFetchAndTheOpeningsAfter) {
  testutil::TempDir scenario;
  testsim::SimProcess sim({"--scenario", scenario.path().string()});
  programtest::ProgramFolder folders{sim};
  programtest::ProgramRun j{folders};
  j.run([&](programtest::ProgramRun& r) {
    HostedWorkspacePage* hosted = r.program().hostedWorkspace();
    ASSERT_NE(hosted, nullptr);
    programtest::HostedSteps hsteps{r, folders, *hosted};
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kHosted));
    ASSERT_EQ(r.messages(), std::vector<std::string>{simguide::shownFor(kHosted)});
    ASSERT_NO_FATAL_FAILURE(hsteps.importEveryUpload());
    ASSERT_NO_FATAL_FAILURE(hsteps.markEveryReviewItem());
    const auto marks = reviewMarks(r.state().tvpsx);
    ASSERT_EQ(marks.size(), 5u);
    ASSERT_NO_FATAL_FAILURE(r.backToList());
    const fs::path tree = r.package().workingFile(WorkingFile::Tree);
    const fs::path review = r.package().workingFile(WorkingFile::ReviewTree);
    const std::string reviewBytes = testutil::readFile(review);
    const std::string treeBytes = testutil::readFile(tree);
    testutil::writeFile(tree, treeBytes.substr(0, treeBytes.size() / 3));

    // The server answers the version check but sends no tree.
    testutil::writeFile(scenario / "rf_getResponseTree.json",
                        R"({"replyText":"{\"data\":{\"updateVersion\":\"1\"}}"})");
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kHosted));
    const fs::path aside = keptAside(tree);
    const std::string damaged = "标书上传目录文件“" + tree.string() + "”已损坏，无法读取。原文件已改名为“" +
                                aside.filename().string() + "”保留。将从服务器重新获取标书上传目录";
    EXPECT_EQ(r.messages(),
              (std::vector<std::string>{"服务出现未知异常！",
                                        damaged + "；本次未能获取，请稍后重新打开本项目，届时将再次获取。",
                                        simguide::shownFor(kHosted)}));
    EXPECT_EQ(testutil::readFile(review), reviewBytes);
    ASSERT_NO_FATAL_FAILURE(r.backToList());

    // The server is back: the recovery is finished, from the same file kept aside; the files
    // the review items are mapped to are found again (no seal tree was made yet).
    fs::remove(scenario / "rf_getResponseTree.json");
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kHosted));
    EXPECT_EQ(keptAside(tree), aside);
    EXPECT_EQ(r.messages(), (std::vector<std::string>{damaged + "，已按本项目保留的其他目录文件找回2个已导入的文件，其"
                                                                "余2项请重新导入。",
                                                      simguide::shownFor(kHosted)}));
    EXPECT_EQ(reviewMarks(r.state().tvpsx), marks);
    ASSERT_NO_FATAL_FAILURE(r.backToList());

    // And done: the next opening reads both trees without a word.
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kHosted));
    EXPECT_EQ(r.messages(), std::vector<std::string>{simguide::shownFor(kHosted)});
    EXPECT_EQ(reviewMarks(r.state().tvpsx), marks);
    EXPECT_EQ(testutil::readFile(review), reviewBytes);
  });
}

// What a killed run left: in the program folder, the data folder and its project-list copies,
// the export folder the run had chosen, and the package's bid folder. Leftovers are laid with
// the age a crash's leftovers have at a later start; what a live writer holds is the unit
// tests' part.
TEST(KilledRunLeftovers, GoAtTheNextStartAndOpeningAndLookAlikesStay) {
  testsim::SimProcess sim;
  programtest::ProgramFolder folders{sim};
  programtest::ProgramRun j{folders};
  programtest::ClassicSteps steps{j, "BJCA", "电子签章"};
  const fs::path data = folders.program / "data";
  const std::string guid = "{0F8E2A4B-91C3-4D5E-A6F7-08192A3B4C5D}";
  // clang-format off
  const std::vector<fs::path> left = {
      folders.program / ".registry.json.5A6B7C8D.tmp",
      data / ".SUP0001-PKG-CLASSIC-BJCA.filelist.0A1B2C3D.tmp",
      data / "PojectListBak" / ".SUP0001_PojectList_20240520093000.json.16816927.tmp",
  };
  // No build that shipped wrote decimal tags nor GUID names: they are a user's.
  const std::vector<fs::path> users = {
      folders.program / ".PathConfig.cfg.1804289383.tmp",
      data / ".SUP0001-PKG-CLASSIC-BJCA.tree.846930886.tmp",
      data / ("SUP0001-PKG-CLASSIC-BJCA.head." + guid + ".tmp"),
      data / (".page-" + guid + ".tmp"),
      folders.program / "PathConfig.cfg.tmp",
      data / "notes.tmp",
      data / ".notes.tmp",
      data / "SUP0001-PKG-CLASSIC-BJCA.tree.12345678.tmp",
      folders.exportFolder / ".quenby-notes.part",
      folders.exportFolder / ".report.docx.12345678.tmp",
      folders.exportFolder / ".photo.jpg.ABCDEF12.old",
  };
  // clang-format on
  const auto crashAge = 2 * kLeftoverQuietPeriod;
  for (const fs::path& p : left) testutil::writeFile(p, "half written");
  for (const fs::path& p : users) testutil::writeFile(p, "mine");
  for (const fs::path& p : left) testutil::setTimesBack(p, crashAge);
  for (const fs::path& p : users) testutil::setTimesBack(p, crashAge);
  // A link of ours in name only: neither it nor what it points to goes.
  testutil::writeFile(folders.outside / "mine.pdf", "mine");
  fs::create_symlink(folders.outside / "mine.pdf", data / ".link.pdf.12345678.tmp");
  // The run had chosen the export folder and staged a bid package there.
  {
    RegistryStore registry(RegistryStore::defaultFile(folders.program));
    rememberExportFolder(registry, folders.exportFolder);
  }
  const fs::path staged = folders.exportFolder / ".quenby-0123456789ab-1A2B3C4D.part";
  testutil::writeFile(staged / "北京市档案数字化服务项目.标书", "half a package");
  fs::create_symlink(folders.outside / "mine.pdf", staged / "link.pdf");
  testutil::setTimesBack(staged, crashAge);
  fs::create_directories(folders.exportFolder / "我的导出");

  j.run([&](programtest::ProgramRun& r) {
    for (const fs::path& p : left) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_FALSE(fs::exists(staged));
    for (const fs::path& p : users) EXPECT_EQ(testutil::readFile(p), "mine") << p;
    EXPECT_TRUE(fs::is_symlink(data / ".link.pdf.12345678.tmp"));
    EXPECT_EQ(testutil::readFile(folders.outside / "mine.pdf"), "mine");
    EXPECT_TRUE(fs::is_directory(folders.exportFolder / "我的导出"));
    EXPECT_FALSE(fs::exists(folders.exportFolder / "photo.jpg"));

    // The bid folder: the run was sealing a document and replacing the deviation table the
    // supplier had imported.
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kProject));
    const fs::path bid = r.package().bidFolderText();
    ASSERT_NO_FATAL_FAILURE(steps.clickNode("技术偏离表"));
    r.ui.files.push_back(folders.userPdf("技术偏离表.pdf", 1));
    ASSERT_NO_FATAL_FAILURE(steps.clickButton("saasinpdf"));
    const fs::path deviation = bid / "techDeviation.pdf";
    ASSERT_TRUE(fs::exists(deviation)) << r.lastMessage();
    const std::string table = testutil::readFile(deviation);
    ASSERT_NO_FATAL_FAILURE(r.backToList());
    const std::vector<fs::path> leftInBid = {bid / ".0A1B2C3D-0000-4000-8000-00000000000A.pdf.seal-Ab12Cd",
                                             bid / ".price_tbylb.pdf.0A1B2C3D.tmp"};
    // The archive writer never writes into the bid folder itself; a sealer's name for a text file.
    const std::vector<fs::path> usersInBid = {bid / "报价.pdf.seal-Ab12Cd", bid / ".seal-notes",
                                              bid / "price_tbylb.pdf.tmp",
                                              bid / ".北京市档案数字化服务项目.标书.4711-3.part",
                                              bid / ".notes.txt.seal-abc123"};
    for (const fs::path& p : leftInBid) testutil::writeFile(p, "half written");
    for (const fs::path& p : usersInBid) testutil::writeFile(p, "mine");
    for (const fs::path& p : leftInBid) testutil::setTimesBack(p, crashAge);
    for (const fs::path& p : usersInBid) testutil::setTimesBack(p, crashAge);
    // Killed after the table was set aside and before its replacement was in place.
    fs::rename(deviation, bid / ".techDeviation.pdf.9F8E7D6C.old");

    ASSERT_NO_FATAL_FAILURE(r.openPackage(kProject));
    for (const fs::path& p : leftInBid) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : usersInBid) EXPECT_EQ(testutil::readFile(p), "mine") << p;
    // The table set aside while its replacement was written is back; the replacement never came.
    EXPECT_EQ(testutil::readFile(deviation), table);
    EXPECT_FALSE(fs::exists(bid / ".techDeviation.pdf.9F8E7D6C.old"));
  });
}

}  // namespace
