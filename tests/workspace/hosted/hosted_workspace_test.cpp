// Entering the hosted workspace: trees built from the server's reply (the review tree kept at
// once), the second entry from the kept files, the version change, and every failing reply
// giving its message with the workspace left empty, never a crash.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "core/damaged_file.h"
#include "support/entry_fakes.h"
#include "support/hosted_fakes.h"
#include "workspace/hosted/hosted_seal_controller.h"
#include "workspace/package/tree_file.h"

using namespace hostedtest;
namespace fs = std::filesystem;

namespace {

const char* kReply = R"({"code":"200","msg":"成功","data":{"updateVersion":"1","tree":[
  {"title":"投标文件","context":"","children":[{"requestId":"11","title":"报价函","context":"c","actionType":"0","sealNeed":"1"},
    {"requestId":"12","title":"附件","actionType":"2","sealNeed":"0","importedFileType":"jpg,pdf"}]},
  {"title":"电子报价","children":[{"requestId":"13","title":"开标一览表","actionType":"1","sealNeed":"1"}]}],
  "evaluation":[{"requestId":"E1","title":"商务","children":[{"requestId":"E11","title":"业绩","context":"s","actionType":"3","sealNeed":"1"}]}]}})";

struct Fixture {
  HostedPackage pkg;
  FakeHostedView view;
  OpenPackage package = pkg.opened();
  MainWindowState state{package};
  std::string replyText = encodeReply(kReply);
  int serverCalls = 0;
  bool killedInFetch = false;  // the process dies while the server is asked: a crash there
  std::vector<std::string> lastCall;
  entrytest::FakePackageShell shell;
  entrytest::FakeFrameSetup frames;
  HostedWorkspaceController ctl{view, state, pkg.paths, pkg.session, pkg.policy, env(), shell, frames};

  HostedWorkspaceEnvironment env() {
    HostedWorkspaceEnvironment e;
    e.getResponseTree = [this](const std::string& p, const std::string& s, const std::string& t, const std::string& v) {
      ++serverCalls;
      lastCall = {p, s, t, v};
      if (killedInFetch) ::raise(SIGKILL);
      if (replyText == "<raise>") throw std::runtime_error("调用接口失败");
      return replyText;
    };
    e.log = [](std::string_view) {};
    e.appPath = "/opt/quenby/Quenby";
    return e;
  }
};

std::string dump(const TreeModel& t) {
  std::string out;
  t.forEach([&](TreeNode& n) { out += std::to_string(n.level()) + n.text() + "/" + std::to_string(n.state()) + ";"; });
  return out;
}

}  // namespace

TEST(HostedWorkspace, FirstEntryBuildsTreesFromTheServerAndKeepsTheReviewTree) {
  Fixture f;
  f.state.priceport = "30001";
  f.pkg.session.tenderFileUrl = "https://gp.example.cn/ebid/services/tenderFile?wsdl";
  f.ctl.btnSaasXYClick(&f.pkg.row);

  EXPECT_TRUE(f.view.messages.empty());
  EXPECT_EQ(f.serverCalls, 1);
  EXPECT_EQ(f.lastCall, (std::vector<std::string>{"PKG-HOSTED-01", "SUP0001", "TOKEN-SUP0001-7F3A", "1"}));
  EXPECT_EQ(dump(f.state.tvsaas), "0投标文件/3;1报价函/9;1附件/9;0电子报价/3;1开标一览表/4;");
  EXPECT_EQ(dump(f.state.tvpsx), "0商务/3;1业绩/0;");
  EXPECT_EQ(f.package.hostedStep(), HostedStep::Upload);
  EXPECT_EQ(f.view.stepCaption, "当前步骤:标书上传");
  EXPECT_EQ(f.view.title, "政府采购云平台");
  EXPECT_EQ(f.state.gBidForId, "BF-77");
  EXPECT_EQ(f.state.curpcval, 1);
  EXPECT_EQ(f.state.Is_zgys, "0");
  EXPECT_EQ(f.state.tvsaas.Tag, 1);
  EXPECT_EQ(f.state.priceurl,
            "https://gp.example.cn/ebid/bidclient/v3/bidOpen/PKG-HOSTED-01/"
            "SUP0001?port=30001&token=TOKEN-SUP0001-7F3A");
  EXPECT_EQ(f.frames.prepared, std::vector<std::string>{"HRPT/"});
  EXPECT_EQ(f.package.bidFolderText(), f.pkg.bidFolder().string());
  EXPECT_TRUE(fs::is_directory(f.pkg.bidFolder()));
  EXPECT_EQ(f.package.decryptFolder(), "/decryptdir/SUP0001-PKG-HOSTED-01/");
  EXPECT_EQ(f.view.workspaceShown, 1);
  // Review items: "响应" enabled, "盖章" and the encryption disabled.
  EXPECT_TRUE(f.view.enabled[MainControl::btnSaasydxy]);
  EXPECT_FALSE(f.view.enabled[MainControl::btnSaasGZ]);
  EXPECT_FALSE(f.view.enabled[MainControl::fcShapeBtn9]);

  // The reply is kept as sent (CP936) and the review tree is on disk; the upload tree's file
  // comes with its first change.
  EXPECT_EQ(testutil::readFile(f.pkg.data(".json")), common::utf8ToAnsi(kReply));
  EXPECT_FALSE(fs::exists(f.pkg.data(".tree")));
  TreeModel upload, review;
  f.ctl.SaveUploadTree();
  auto loaded = loadTreeFile(f.pkg.data(".tree"), TreeFileKind::Upload, upload);
  EXPECT_EQ(loaded.state, 1);
  EXPECT_EQ(loaded.bidforId, "BF-77");
  EXPECT_EQ(dump(upload), dump(f.state.tvsaas));
  loadTreeFile(f.pkg.data(".treepsx"), TreeFileKind::Review, review);
  EXPECT_EQ(dump(review), dump(f.state.tvpsx));
}

TEST(HostedWorkspace, SecondEntryReloadsTheKeptTreesWithoutAskingForTheTree) {
  Fixture f;
  f.ctl.btnSaasXYClick(&f.pkg.row);
  std::string before = dump(f.state.tvsaas);
  f.state.tvsaas.top(0)->child(0)->setState(kUploadImportedState);
  f.state.tvsaas.Tag = 3;  // encrypted
  f.ctl.SaveUploadTree();
  f.ctl.btnSaasXYClick(&f.pkg.row);
  EXPECT_EQ(f.state.tvsaas.Tag, 3);
  EXPECT_TRUE(f.view.visible[MainControl::imgEncrypt]);
  EXPECT_TRUE(f.package.encrypted());
  EXPECT_EQ(f.serverCalls, 1);
  EXPECT_EQ(f.state.tvsaas.top(0)->child(0)->state(), kUploadImportedState);
  EXPECT_EQ(f.state.tvsaas.size(), 5u);
  EXPECT_EQ(dump(f.state.tvpsx), "0商务/3;1业绩/0;");
  EXPECT_TRUE(f.view.messages.empty());
  (void)before;
}

TEST(HostedWorkspace, ChangedVersionDiscardsWorkingFilesAndAsksAgain) {
  Fixture f;
  f.ctl.btnSaasXYClick(&f.pkg.row);
  f.ctl.SaveUploadTree();
  testutil::writeFile(f.pkg.data(".price"), "{}");
  f.shell.check.verdict = PackageVerdict::Discard;
  f.replyText = encodeReply(R"({"code":"200","data":{"tree":[]}})");
  f.ctl.btnSaasXYClick(&f.pkg.row);
  EXPECT_EQ(f.view.messages, std::vector<std::string>{std::string(kHostedPackageChangedMessage)});
  EXPECT_EQ(f.serverCalls, 2);
  EXPECT_FALSE(fs::exists(f.pkg.data(".price")));
  EXPECT_FALSE(fs::exists(f.pkg.data(".treepsx")));
  EXPECT_TRUE(f.state.tvsaas.empty());
  EXPECT_EQ(f.state.isnopsx, "1");
  // No review tree any more: "响应" off, "盖章" on.
  EXPECT_FALSE(f.view.enabled[MainControl::btnSaasydxy]);
  EXPECT_TRUE(f.view.enabled[MainControl::btnSaasGZ]);

  // An empty tree is not kept: the next entry asks the server again, which may have one now.
  f.shell.check.verdict = PackageVerdict::Keep;
  EXPECT_FALSE(fs::exists(f.pkg.data(".tree")));
  f.replyText = encodeReply(kReply);
  f.ctl.btnSaasXYClick(&f.pkg.row);
  EXPECT_EQ(f.view.messages.size(), 1u);
  EXPECT_EQ(f.serverCalls, 3);
  EXPECT_EQ(f.state.tvsaas.size(), 5u);
  EXPECT_EQ(f.state.isnopsx, "");  // reset on entry; this reply has review items
  EXPECT_TRUE(f.view.enabled[MainControl::btnSaasydxy]);
}

// "data" may come as a JSON text; the kept reply is read the same way on the next entry, so
// "响应" stays enabled. A package without review items does not leave its flag, nor its
// review tree, to the next package.
TEST(HostedWorkspace, ReEntryReadsDataSentAsTextAndFlagsDoNotCarryOver) {
  Fixture f;
  common::Json reply = common::Json::parse(kReply);
  std::string dataText = reply.member("data")->asText();
  common::Json asText = common::Json::parse(R"({"code":"200"})");
  asText.set("data", common::Json(dataText));
  f.replyText = encodeReply(asText.asText());
  f.ctl.btnSaasXYClick(&f.pkg.row);
  EXPECT_EQ(f.state.tvpsx.size(), 2u);
  f.ctl.SaveUploadTree();
  f.ctl.btnSaasXYClick(&f.pkg.row);
  EXPECT_EQ(f.serverCalls, 1);
  EXPECT_EQ(f.state.isnopsx, "");
  EXPECT_TRUE(f.view.enabled[MainControl::btnSaasydxy]);

  // Another package, kept without review items ("data.tree" empty and no ".treepsx").
  MainWindowState& w = f.state;
  w.isnopsx = "1";
  f.package.setIdentity(HostedPackage::kPackageId, "SUP0001-PKG-OTHER", f.pkg.dir / "app" / "data");
  f.package.setNames("其他项目(2)", {}, "");
  testutil::writeFile(f.package.workingFile(WorkingFile::ServerReply),
                      common::utf8ToAnsi(R"({"code":"200","data":{"tree":[]}})"));
  TreeModel one;
  one.add(nullptr, "投标文件", std::make_unique<TRequest>());
  saveTreeFile(f.package.workingFile(WorkingFile::Tree), one, TreeFileKind::Upload, {"app", 1, "", 0});
  f.ctl.btnSaasXYClick(&f.pkg.row);
  EXPECT_TRUE(f.view.messages.empty());
  EXPECT_EQ(w.tvsaas.size(), 1u);
  EXPECT_TRUE(w.tvpsx.empty());  // the first package's review items are gone
  EXPECT_EQ(w.isnopsx, "1");
  // Back to the first package: its flag is its own again.
  f.package.setIdentity(HostedPackage::kPackageId, HostedPackage::kPackageKey, f.pkg.dir / "app" / "data");
  f.package.setNames(HostedPackage::kPackageName, {}, "");
  f.ctl.btnSaasXYClick(&f.pkg.row);
  EXPECT_EQ(w.isnopsx, "");
  EXPECT_EQ(w.tvpsx.size(), 2u);
  EXPECT_TRUE(f.view.enabled[MainControl::btnSaasydxy]);
}

TEST(HostedWorkspace, RefusedAndMalformedRepliesGiveTheirMessageAndEmptyTrees) {
  struct Case {
    const char* name;
    std::string reply;
    const char* message;
  } cases[] = {
      {"request raises", "<raise>", "无法访问政府采购云平台服务!调服务异常。"},
      {"not Base64", "@@@###", "无法访问政府采购云平台服务!调服务异常。"},
      {"not JSON", encodeReply("<html>502</html>"), "服务出现未知异常！"},
      {"truncated JSON", encodeReply(std::string(kReply).substr(0, 80)), "服务出现未知异常！"},
      {"server message", encodeReply(R"({"code":"500","message":"包已撤回","msg":"x"})"), "包已撤回"},
      {"server msg", encodeReply(R"({"code":"240002","msg":"token过期"})"), "token过期"},
      {"no message", encodeReply(R"({"code":"404"})"), "服务出现未知异常！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.replyText = c.reply;
    f.ctl.btnSaasXYClick(&f.pkg.row);
    EXPECT_EQ(f.view.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(f.state.tvsaas.empty());
    EXPECT_TRUE(f.state.tvpsx.empty());
    EXPECT_FALSE(fs::exists(f.pkg.data(".tree")));
    EXPECT_EQ(f.view.workspaceShown, 1);  // the workspace is still shown, empty
  }
}

TEST(HostedWorkspace, AnUnreadableKeptReplyStopsWithTheParseMessage) {
  Fixture f;
  f.ctl.btnSaasXYClick(&f.pkg.row);
  f.ctl.SaveUploadTree();
  testutil::writeFile(f.pkg.data(".json"), "<<not what it should be");
  f.ctl.btnSaasXYClick(&f.pkg.row);
  EXPECT_EQ(f.view.messages, std::vector<std::string>{std::string(kParseFailureMessage)});
  EXPECT_EQ(f.view.workspaceShown, 1);
  EXPECT_FALSE(f.view.visible[MainControl::imgEncrypt]);
}

namespace {

// The one entry beside the file under its damaged name.
fs::path keptAside(const fs::path& file) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    if (e.path().filename().string().starts_with(file.filename().string() + ".damaged-")) found.push_back(e.path());
  EXPECT_EQ(found.size(), 1u) << file;
  return found.empty() ? fs::path() : found.front();
}

// clang-format off
const std::vector<std::pair<const char*, std::string>> kDamage = {
    {"empty", ""},
    {"cut short", "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<tree2xml app=\"/opt/quenby/Quenby\" state=\"1\"><item text=\"投"},
    {"not XML", "<<not what it should be"},
    {"a folder", ""},  // laid as a folder below
};
// clang-format on

void damage(const fs::path& file, const std::pair<const char*, std::string>& kind) {
  fs::remove(file);
  if (std::string_view(kind.first) == "a folder")
    fs::create_directory(file);
  else
    testutil::writeFile(file, kind.second);
}

// 报价函 (11) and 附件 (12) imported, the review item mapped to 报价函's copy and marked.
void importAndMark(Fixture& f) {
  f.ctl.btnSaasXYClick(&f.pkg.row);
  const std::pair<const char*, const char*> imports[] = {{"0A000000-0000-4000-8000-000000000011.pdf", "报价函原件.pdf"},
                                                         {"0A000000-0000-4000-8000-000000000012.jpg", "扫描件.jpg"}};
  for (int i = 0; i < 2; ++i) {
    TreeNode* item = f.state.tvsaas.top(0)->child(i);
    testutil::writeFile(f.pkg.bidFolder() / imports[i].first, "copy");
    item->request()->bookMark = (f.pkg.bidFolder() / imports[i].first).string();
    item->request()->importedFileName = imports[i].first;
    item->request()->importedOriginalFileName = imports[i].second;
    item->setState(kUploadImportedState);
  }
  TRequest& mapped = *f.state.tvpsx.top(0)->child(0)->request();
  mapped.bookMark = f.state.tvsaas.top(0)->child(0)->request()->bookMark;
  mapped.fcrequestId = "11";
  mapped.selectIndex = "1";
  mapped.bookMark_bj = "1*2*";
  f.state.tvpsx.top(0)->child(0)->setState(1);
  f.ctl.SaveUploadTree();
  saveTreeFile(f.pkg.data(".treepsx"), f.state.tvpsx, TreeFileKind::Review, {"app", 0, "BF-77", 0});
}

std::string imports(const TreeModel& upload) {
  std::string out;
  upload.forEach([&](TreeNode& n) {
    if (n.request() && n.request()->actionType != "" && n.request()->actionType != "1")
      out += n.text() + "/" + std::to_string(n.state()) + ":" + fs::path(n.request()->bookMark).filename().string() +
             "=" + n.request()->importedOriginalFileName + ";";
  });
  return out;
}

}  // namespace

// The upload tree file damaged: kept aside, the tree fetched again, and each import found again
// through the seal tree (with the chosen file's name) or else the review item mapped to it
// (the stored name standing in); the review tree with its marks stays.
TEST(HostedWorkspace, ADamagedUploadTreeIsKeptAsideFetchedAndItsImportsFoundAgain) {
  for (const auto& kind : kDamage) {
    for (bool sealTreeKept : {true, false}) {
      SCOPED_TRACE(std::string(kind.first) + (sealTreeKept ? ", seal tree kept" : ""));
      Fixture f;
      importAndMark(f);
      if (sealTreeKept) BuildSealTree(f.state, "app");
      const std::string marked = dump(f.state.tvpsx);
      const fs::path tree = f.pkg.data(".tree");
      damage(tree, kind);

      f.ctl.btnSaasXYClick(&f.pkg.row);
      const fs::path aside = keptAside(tree);
      EXPECT_EQ(std::string_view(kind.first) == "a folder" ? fs::is_directory(aside)
                                                           : testutil::readFile(aside) == kind.second,
                true);
      EXPECT_EQ(f.serverCalls, 2);
      EXPECT_EQ(f.view.messages,
                std::vector<std::string>{damagedFileMessage(
                    kUploadTreeFileWhat, tree, aside,
                    sealTreeKept ? "将从服务器重新获取标书上传目录，已按本项目保留的其他目录文件找回2个已导入的文件。"
                                 : "将从服务器重新获取标书上传目录，已按本项目保留的其他目录文件找回1个已导入的文件，"
                                   "其余1项请重新导入。")});
      EXPECT_EQ(imports(f.state.tvsaas), sealTreeKept
                                             ? "报价函/10:0A000000-0000-4000-8000-000000000011.pdf=报价函原件.pdf;"
                                               "附件/10:0A000000-0000-4000-8000-000000000012.jpg=扫描件.jpg;"
                                             : "报价函/10:0A000000-0000-4000-8000-000000000011.pdf="
                                               "0A000000-0000-4000-8000-000000000011.pdf;附件/9:=;");
      EXPECT_EQ(dump(f.state.tvpsx), marked);
      EXPECT_EQ(f.state.tvpsx.top(0)->child(0)->request()->bookMark_bj, "1*2*");
      // What was found is written again.
      TreeModel reread;
      loadTreeFile(tree, TreeFileKind::Upload, reread);
      EXPECT_EQ(imports(reread), imports(f.state.tvsaas));
      EXPECT_EQ(f.view.workspaceShown, 2);
    }
  }
}

// The review tree file damaged: kept aside and built from the kept reply's review items, as the
// first entry made it; the server is not asked.
TEST(HostedWorkspace, ADamagedReviewTreeIsKeptAsideAndBuiltFromTheKeptReply) {
  for (const auto& kind : kDamage) {
    SCOPED_TRACE(kind.first);
    Fixture f;
    importAndMark(f);
    const fs::path review = f.pkg.data(".treepsx");
    damage(review, kind);

    f.ctl.btnSaasXYClick(&f.pkg.row);
    const fs::path aside = keptAside(review);
    EXPECT_TRUE(fs::exists(aside));
    EXPECT_EQ(f.serverCalls, 1);
    EXPECT_EQ(f.view.messages,
              std::vector<std::string>{damagedFileMessage(kReviewTreeFileWhat, review, aside,
                                                          std::string(kReviewTreeRebuilt) + "，报价表需重新保存。")});
    EXPECT_EQ(dump(f.state.tvpsx), "0商务/3;1业绩/0;");
    EXPECT_EQ(f.state.tvpsx.top(0)->child(0)->request()->fcrequestId, "");
    EXPECT_EQ(imports(f.state.tvsaas),
              "报价函/10:0A000000-0000-4000-8000-000000000011.pdf=报价函原件.pdf;"
              "附件/10:0A000000-0000-4000-8000-000000000012.jpg=扫描件.jpg;");
    TreeModel reread;
    loadTreeFile(review, TreeFileKind::Review, reread);
    EXPECT_EQ(dump(reread), "0商务/3;1业绩/0;");
    EXPECT_TRUE(f.view.enabled[MainControl::btnSaasydxy]);
  }
}

// A damaged upload or review tree that cannot be kept aside (its recovery marker cannot be
// written) is never written over: the message says it could not be kept, the file stays byte
// for byte, and the next opening meets it again.
TEST(HostedWorkspace, ADamagedTreeThatCannotBeKeptAsideIsNotWrittenOver) {
  for (const char* ext : {".tree", ".treepsx"}) {
    SCOPED_TRACE(ext);
    Fixture f;
    importAndMark(f);
    const fs::path file = f.pkg.data(ext);
    const std::string damaged = "<<not what it should be";
    testutil::writeFile(file, damaged);
    fs::create_directories(recoveryMarkerOf(file));
    for (int opening = 0; opening < 2; ++opening) {
      SCOPED_TRACE(opening);
      f.view.messages.clear();
      f.ctl.btnSaasXYClick(&f.pkg.row);
      ASSERT_EQ(f.view.messages.size(), 1u);
      EXPECT_NE(f.view.messages[0].find("原文件无法改名保留，请检查该文件。"), std::string::npos) << f.view.messages[0];
      EXPECT_EQ(testutil::readFile(file), damaged);
    }
  }
}

TEST(HostedWorkspace, EntryRefusals) {
  {
    Fixture f;
    f.pkg.paths.bidDocumentRoot = f.pkg.dir / "missing";
    f.ctl.btnSaasXYClick(&f.pkg.row);
    EXPECT_EQ(f.view.messages,
              std::vector<std::string>{"请检查投标文件保存路径【" + (f.pkg.dir / "missing").string() + "】是否有效！"});
    EXPECT_EQ(f.shell.settingsOpened, 1);
  }
  {
    Fixture f;
    f.ctl.btnSaasXYClick(nullptr);
    EXPECT_EQ(f.view.messages, std::vector<std::string>{"未选择投标项目!"});
  }
  {
    Fixture f;  // a frame that cannot be created ends the program
    f.frames.error = std::make_exception_ptr(std::runtime_error("no frame"));
    f.ctl.btnSaasXYClick(&f.pkg.row);
    EXPECT_EQ(f.view.messages, std::vector<std::string>{std::string(kFrameLoadFailureMessage)});
    EXPECT_EQ(f.view.terminates, 1);
    EXPECT_TRUE(f.ctl.terminated());
    EXPECT_EQ(f.serverCalls, 0);
  }
  {
    Fixture f;  // a server package name that would leave the bid-document folder
    f.package.setNames("..", {}, "");
    f.ctl.btnSaasXYClick(&f.pkg.row);
    EXPECT_EQ(f.view.messages, std::vector<std::string>{std::string(kUnsafePackageMessage)});
    EXPECT_EQ(f.serverCalls, 0);
  }
  {
    Fixture f;  // certificate client too old, tips type "0": back to the list
    f.pkg.set(siCaVersionCheckEnable, "1");
    f.pkg.set(siCaMinVersion, "3.2.0");
    f.pkg.set(siCaVersionTipsType, "0");
    f.pkg.set(siCaVersionTipsTitle, "请升级证书客户端");
    f.pkg.session.caClientVersion = "3.1.9";
    f.ctl.btnSaasXYClick(&f.pkg.row);
    EXPECT_EQ(f.view.messages, std::vector<std::string>{"请升级证书客户端"});
    EXPECT_EQ(f.view.pages, std::vector<MainPage>{MainPage::List});
    EXPECT_EQ(f.serverCalls, 0);
  }
}

// A run killed while the damaged upload tree was being made again (after the file was kept
// aside, before the new one was written): the next opening finishes the recovery with the
// message, from the same file kept aside, never as a first opening, and the review tree with
// its marks is not written over. Cut short, the damaged file stays in its place meanwhile; a
// folder in its place has gone aside, which is what earlier builds left for every kind.
TEST(HostedWorkspace, ARecoveryKilledHalfWayIsFinishedAtTheNextOpening) {
  for (const auto& kind : {kDamage[1], kDamage[3]}) {
    SCOPED_TRACE(kind.first);
    Fixture f;
    importAndMark(f);
    const fs::path tree = f.pkg.data(".tree");
    const std::string reviewBytes = testutil::readFile(f.pkg.data(".treepsx"));
    damage(tree, kind);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      f.killedInFetch = true;
      f.ctl.btnSaasXYClick(&f.pkg.row);
      _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const fs::path aside = keptAside(tree);
    EXPECT_EQ(fs::exists(fs::symlink_status(tree)), kind.first != std::string_view("a folder"));
    EXPECT_EQ(testutil::readFile(f.pkg.data(".treepsx")), reviewBytes);

    f.ctl.btnSaasXYClick(&f.pkg.row);
    EXPECT_EQ(keptAside(tree), aside);
    EXPECT_EQ(f.view.messages,
              std::vector<std::string>{damagedFileMessage(kUploadTreeFileWhat, tree, aside,
                                                          "将从服务器重新获取标书上传目录，已按本项目保留的其他目录文件"
                                                          "找回1个已导入的文件，其余1项请重新导入"
                                                          "。")});
    EXPECT_EQ(f.state.tvpsx.top(0)->child(0)->request()->bookMark_bj, "1*2*");
    EXPECT_EQ(testutil::readFile(f.pkg.data(".treepsx")), reviewBytes);

    // Finished: the next opening reads the trees without a word.
    f.view.messages.clear();
    f.ctl.btnSaasXYClick(&f.pkg.row);
    EXPECT_TRUE(f.view.messages.empty());
    EXPECT_EQ(f.state.tvsaas.top(0)->child(0)->state(), kUploadImportedState);
    EXPECT_EQ(f.state.tvpsx.top(0)->child(0)->request()->bookMark_bj, "1*2*");
  }
}

// A recovery finished long ago left its aside; the package's change on the server discarded the
// tree written since, and the server's new tree was empty (nothing written). The next opening
// is a first opening: no message about a damaged file, the aside stays as it was.
TEST(HostedWorkspace, AnAsideOfARecoveryFinishedLongAgoIsNoRecoveryAfterAChange) {
  Fixture f;
  importAndMark(f);
  const fs::path tree = f.pkg.data(".tree");
  const fs::path aside = tree.parent_path() / (tree.filename().string() + ".damaged-20230101000000");
  const std::string kept = testutil::readFile(tree);
  testutil::writeFile(aside, kept);
  f.shell.check.verdict = PackageVerdict::Discard;
  f.replyText = encodeReply(R"({"code":"200","data":{"tree":[]}})");
  f.ctl.btnSaasXYClick(&f.pkg.row);
  ASSERT_EQ(f.view.messages, std::vector<std::string>{std::string(kHostedPackageChangedMessage)});
  ASSERT_FALSE(fs::exists(tree));

  f.shell.check.verdict = PackageVerdict::Keep;
  f.replyText = encodeReply(kReply);
  f.view.messages.clear();
  f.ctl.btnSaasXYClick(&f.pkg.row);
  EXPECT_TRUE(f.view.messages.empty()) << f.view.messages.front();
  EXPECT_NE(f.state.tvsaas.top(0)->child(0)->state(), kUploadImportedState);  // nothing of the old tree
  EXPECT_EQ(testutil::readFile(aside), kept);
}

// No upload tree kept but a review tree is (the server's tree came back without imports to find,
// or could not be had, in a build that wrote no upload tree then): the opening reads the review
// tree and never writes over it.
TEST(HostedWorkspace, AnOpeningWithoutUploadTreeKeepsTheReviewTree) {
  Fixture f;
  importAndMark(f);
  fs::remove(f.pkg.data(".tree"));
  const std::string reviewBytes = testutil::readFile(f.pkg.data(".treepsx"));
  f.ctl.btnSaasXYClick(&f.pkg.row);
  EXPECT_TRUE(f.view.messages.empty());
  EXPECT_EQ(f.state.tvpsx.top(0)->child(0)->request()->bookMark_bj, "1*2*");
  EXPECT_EQ(testutil::readFile(f.pkg.data(".treepsx")), reviewBytes);
  EXPECT_EQ(dump(f.state.tvsaas), "0投标文件/3;1报价函/9;1附件/9;0电子报价/3;1开标一览表/4;");
}
