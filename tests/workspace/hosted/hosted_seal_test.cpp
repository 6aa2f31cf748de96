// The hosted seal step: the seal tree built from the upload and review trees in its order,
// states from ".gzinfo" matched as whole ids, the guards of the entry, the frame's seal
// reports kept across leaving and entering again, and what selecting a seal node sets.
#include <gtest/gtest.h>

#include "support/hosted_fakes.h"
#include "support/pdf_kinds.h"
#include "workspace/hosted/hosted_response_tree.h"
#include "workspace/hosted/hosted_seal_controller.h"
#include "workspace/hosted/sealed_ids.h"
#include "workspace/package/tree_file.h"

using namespace hostedtest;
namespace fs = std::filesystem;

namespace {

const char* kReply = R"({"code":"200","data":{"tree":[
  {"title":"投标文件","children":[{"requestId":"1","title":"投标函","actionType":"0","sealNeed":"1"},
    {"requestId":"11","title":"技术方案","actionType":"0","sealNeed":"1"},
    {"requestId":"G","title":"资格","children":[{"requestId":"21","title":"营业执照","actionType":"0","sealNeed":"0"}]}]},
  {"title":"附件上传","children":[{"requestId":"A1","title":"业绩","actionType":"2","sealNeed":"0"}]},
  {"title":"其他","children":[{"requestId":"X1","title":"不进盖章","actionType":"0","sealNeed":"1"}]}],
  "evaluation":[{"requestId":"E","title":"商务","children":[{"requestId":"E1","title":"业绩项","actionType":"3","sealNeed":"0"}]},
    {"requestId":"P","title":"电子报价","children":[{"requestId":"P1","title":"开标一览表","actionType":"1","sealNeed":"1"}]}]}})";

struct Seal {
  HostedPackage pkg;
  FakeHostedView view;
  FakeUploadView upload;
  FakeFrame frameObj;
  OpenPackage package = pkg.opened();
  MainWindowState state{package};
  FakeStepFrames frames{&frameObj};
  FakePriceHashes hashes;
  std::unique_ptr<HostedSealController> ctl;

  Seal() {
    fs::create_directories(pkg.bidFolder());
    package.setBidFolder(pkg.bidFolder());
    package.setHostedStep(HostedStep::Upload);
    state.gCA = "FJCA_KT";
    state.gBidForId = "BF-77";
    state.curpcval = 1;
    state.tvsaas.Tag = 1;
    EXPECT_TRUE(buildResponseTrees(common::Json::parse(kReply), state.tvsaas, state.tvpsx).ok);
    // Every file imported, the review item mapped and marked, the price PDF built.
    state.tvsaas.forEach([&](TreeNode& n) {
      if (!n.request()->actionType.empty()) n.request()->bookMark = pdf(n.request()->requestId + ".pdf").string();
    });
    TreeNode* item = state.tvpsx.top(0)->child(0);
    item->request()->bookMark = "v.pdf";
    item->request()->bookMark_bj = "1*2*";
    TreeNode* table = state.tvpsx.top(1)->child(0);
    table->setState(5);
    TreeNode* preview = AddReviewTreeNode(state.tvpsx, "90123", "开标一览表预览", "0", "1", "1", "", table);
    preview->setState(12);
    preview->request()->bookMark = pdf("price_tbylb.pdf").string();
    saveTreeFile(pkg.data(".treepsx"), state.tvpsx, TreeFileKind::Review, {"app", 0, "BF-77", 0});
    hashes.buildResult = true;
    ctl = std::make_unique<HostedSealController>(view, upload, state, frames, hashes, "/opt/quenby/Quenby");
  }
  fs::path pdf(const std::string& name) {
    fs::path p = pkg.bidFolder() / name;
    testutil::writeFile(p, pdfkinds::soundPdf(1));
    return p;
  }
  TreeNode* byId(const std::string& id) {
    TreeNode* found = nullptr;
    state.tvgz.forEach([&](TreeNode& n) {
      if (n.request()->requestId == id) found = &n;
    });
    return found;
  }
};

std::string shape(const TreeModel& t) {
  std::string out;
  t.forEach([&](TreeNode& n) {
    out += std::string(static_cast<size_t>(n.level()), '-') + n.text() + "|" + n.request()->requestName + "/" +
           std::to_string(n.state()) + ";";
  });
  return out;
}

}  // namespace

TEST(SealedIds, WholeEntriesOnly) {
  struct Case {
    const char* text;
    const char* id;
    bool listed;
    const char* without;
  } cases[] = {
      {"11,21,\r\n", "1", false, "11,21,"},
      {"11,21,\r\n", "21", true, "11,"},
      {"11,1,21,\r\n", "1", true, "11,21,"},
      {"1,1,\r\n", "1", true, "1,"},
      {"", "1", false, ""},
      {"11,21,\r\n", "", false, "11,21,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.id);
    EXPECT_EQ(sealedIdListed(c.text, c.id), c.listed);
    EXPECT_EQ(withoutSealedId(c.text, c.id), c.without);
  }
  testutil::TempDir dir;
  RemoveSealedId(dir / "missing.gzinfo", "1");
  EXPECT_FALSE(fs::exists(dir / "missing.gzinfo"));
  testutil::writeFile(dir / "p.gzinfo", "11,1,21,\r\n");
  RemoveSealedId(dir / "p.gzinfo", "1");
  EXPECT_EQ(testutil::readFile(dir / "p.gzinfo"), "11,21,\r\n");
  RemoveSealedId(dir / "p.gzinfo", "11");
  RemoveSealedId(dir / "p.gzinfo", "21");
  EXPECT_EQ(testutil::readFile(dir / "p.gzinfo"), "\r\n");  // the last one goes too
}

TEST(HostedSeal, TreeInItsOrderWithStatesFromTheSealedIds) {
  Seal s;
  testutil::writeFile(s.pkg.data(".gzinfo"), "11,A1,\r\n");  // "1" is not sealed because "11" is
  s.ctl->btnSaasGZClick(true);
  ASSERT_TRUE(s.view.messages.empty()) << s.view.messages.front();
  EXPECT_EQ(shape(s.state.tvgz),
            "投标文件|投标文件/3;-投标函|投标函/12;-技术方案|技术方案/13;-资格|资格/3;--营业执照|营业执照/11;"
            "电子报价|电子报价/3;-开标一览表|开标一览表/5;--开标一览表盖章|开标一览表盖章/12;"
            "附件上传|附件上传/3;-业绩|业绩/11;");
  EXPECT_EQ(s.state.tvgz.Tag, 1);
  EXPECT_EQ(s.package.hostedStep(), HostedStep::Seal);
  EXPECT_EQ(s.view.stepCaption, "当前步骤:盖章");
  EXPECT_TRUE(s.view.enabled[MainControl::fcShapeBtn9]);
  EXPECT_EQ(s.view.sealShown, 1);
  EXPECT_EQ(s.frames.prepared, std::vector<std::string>{"FJCA_KT"});
  // The file as written: the old caption in "text", the new one in "requestName".
  std::string xml = testutil::readFile(s.pkg.data(".treegz"));
  EXPECT_NE(xml.find(common::utf8ToAnsi(R"(text="开标一览表预览")")), std::string::npos);
  EXPECT_NE(xml.find(R"(app="/opt/quenby/Quenby")"), std::string::npos);
}

TEST(HostedSeal, EntryGuards) {
  {
    Seal s;
    s.ctl->btnSaasGZClick(false);
    EXPECT_EQ(s.view.messages, std::vector<std::string>{"未选择投标项目!"});
  }
  {
    Seal s;
    s.view.active = MainPage::List;
    s.ctl->btnSaasGZClick(true);
    EXPECT_EQ(s.view.messages, std::vector<std::string>{"请先点击上传文件及响应，再进入盖章!"});
  }
  {
    Seal s;
    s.state.tvsaas.top(0)->child(1)->request()->bookMark.clear();
    s.ctl->btnSaasGZClick(true);
    EXPECT_EQ(s.view.messages, std::vector<std::string>{"请完成所有上传文件后操作，此项未响应：技术方案!"});
    EXPECT_EQ(s.package.hostedStep(), HostedStep::Upload);
  }
  {
    Seal s;
    s.state.tvpsx.top(0)->child(0)->request()->bookMark_bj.clear();
    s.ctl->btnSaasGZClick(true);
    EXPECT_EQ(s.view.messages, std::vector<std::string>{"请完成所有响应后操作，此项未标记：“业绩项”未标记！!"});
    EXPECT_FALSE(fs::exists(s.pkg.data(".treegz")));
  }
  {
    Seal s;  // a quotation item still without its price PDF
    s.state.tvpsx.top(1)->child(0)->setState(4);
    s.state.tvpsx.remove(s.state.tvpsx.top(1)->child(0)->child(0));
    s.ctl->btnSaasGZClick(true);
    EXPECT_EQ(s.view.messages, std::vector<std::string>{"请完成所有响应后操作，此项未标记：无报价pdf文件!"});
  }
}

TEST(HostedSeal, SealReportsAreKeptAcrossLeavingAndEntering) {
  Seal s;
  s.ctl->btnSaasGZClick(true);
  TreeNode* letter = s.byId("1");
  s.state.tvgz.select(letter);
  s.ctl->tvgzChange(letter);
  EXPECT_EQ(s.upload.nodeText, "投标函:此项需要盖章");
  EXPECT_EQ(s.frameObj.opened.back(), letter->request()->bookMark);
  EXPECT_TRUE(s.ctl->signaturesaas(letter->request()->bookMark, ""));
  EXPECT_EQ(letter->state(), 13);
  EXPECT_EQ(testutil::readFile(s.pkg.data(".gzinfo")), "1,\r\n");
  EXPECT_TRUE(s.hashes.built.empty());

  // The price PDF: its data file for the frame, and its hash renewed once sealed.
  TreeNode* price = s.byId("90123");
  s.state.tvgz.select(price);
  s.ctl->tvgzChange(price);
  EXPECT_EQ(s.frameObj.priceFile, s.pkg.data(".price").string());
  EXPECT_EQ(s.upload.docCaption, "开标一览表盖章");
  s.ctl->signaturesaas(price->request()->bookMark, s.pkg.data(".price").string());
  EXPECT_EQ(s.hashes.built,
            (std::vector<std::vector<std::string>>{{price->request()->bookMark, s.pkg.data(".price").string()}}));
  EXPECT_EQ(testutil::readFile(s.pkg.data(".gzinfo")), "1,90123,\r\n");

  // Leave and enter again: the states come back from ".gzinfo".
  s.package.setHostedStep(HostedStep::Upload);
  s.ctl->btnSaasGZClick(true);
  EXPECT_EQ(s.byId("1")->state(), 13);
  EXPECT_EQ(s.byId("90123")->state(), 13);
  EXPECT_EQ(s.byId("11")->state(), 12);

  // A removed seal, and a report on a file that is not a PDF.
  s.state.tvgz.select(s.byId("1"));
  EXPECT_TRUE(s.ctl->delsignaturesaas(s.byId("1")->request()->bookMark, ""));
  EXPECT_EQ(s.byId("1")->state(), 12);
  EXPECT_EQ(testutil::readFile(s.pkg.data(".gzinfo")), "90123,\r\n");
  testutil::writeFile(s.pkg.dir / "x.doc", "not a pdf");
  EXPECT_FALSE(s.ctl->signaturesaas((s.pkg.dir / "x.doc").string(), ""));
  EXPECT_EQ(s.view.messages, std::vector<std::string>{"不是有效的PDF文件，请检查文件类型和CA客户端版本！"});
  EXPECT_EQ(s.byId("1")->state(), 12);
}

TEST(HostedSeal, FilesThatNeedNoSealKeepTheirToolsOff) {
  Seal s;
  s.ctl->btnSaasGZClick(true);
  TreeNode* licence = s.byId("21");
  s.state.tvgz.select(licence);
  s.ctl->tvgzChange(licence);
  EXPECT_EQ(s.upload.nodeText, "营业执照");
  EXPECT_FALSE(s.frameObj.tools);
  TreeNode* attachment = s.byId("A1");
  s.ctl->tvgzChange(attachment);
  EXPECT_EQ(s.upload.page, UploadPage::affix);
  EXPECT_FALSE(s.upload.buttons[UploadButton::affixup]);  // never in the seal step
}

// The three steps together: re-importing a sealed file in the upload step makes it unsealed
// in the next seal step and unmaps the review items that answered with it.
TEST(HostedSeal, ReImportingASealedFileResetsItsSealAndUnmapsItsReviewItems) {
  Seal s;
  TreeNode* item = s.state.tvpsx.top(0)->child(0);
  item->request()->fcrequestId = "1";
  item->request()->bookMark = s.state.tvsaas.top(0)->child(0)->request()->bookMark;
  saveTreeFile(s.pkg.data(".treepsx"), s.state.tvpsx, TreeFileKind::Review, {"app", 0, "BF-77", 0});
  s.ctl->btnSaasGZClick(true);
  s.state.tvgz.select(s.byId("1"));
  s.ctl->signaturesaas(s.byId("1")->request()->bookMark, "");
  s.state.tvgz.select(s.byId("11"));
  s.ctl->signaturesaas(s.byId("11")->request()->bookMark, "");
  EXPECT_EQ(testutil::readFile(s.pkg.data(".gzinfo")), "1,11,\r\n");

  // Back to the upload step; the file of "投标函" (id "1") is imported again.
  struct NoReviewView : IReviewView {
    void showMessage(const std::string&) override {}
    void showPage(MainPage) override {}
    void setStepCaption(const std::string&) override {}
    void setControlEnabled(MainControl, bool) override {}
    void placeMarkingPanels() override {}
    void showMarkPage(MarkPage) override {}
    void setVolumes(const std::vector<VolumeEntry>&) override {}
    void selectVolume(int) override {}
    void setVolumesEnabled(bool) override {}
    void setStandardPanelVisible(bool) override {}
    void showStandard(const std::string&) override {}
    void setMarkControlsVisible(bool) override {}
    void setMarkButtonsEnabled(bool, bool) override {}
    void setMarks(const std::vector<MarkEntry>&) override {}
    void loadPricePage(const std::string&) override {}
    bool encryptedMarkerShown() const override { return false; }
  } reviewView;
  FakeStepFrames noFrame;
  FakePriceHashes noHashes;
  ReviewMarkingController review(reviewView, s.state, s.pkg.session, s.pkg.policy, noFrame, noHashes);
  s.package.setHostedStep(HostedStep::Upload);
  s.pkg.policy.singleFileSizeMb = 10;
  HostedUploadController upload(s.upload, s.state, s.pkg.session, s.pkg.policy, noFrame, noHashes, &review, nullptr);
  TreeNode* letter = s.state.tvsaas.top(0)->child(0);
  s.state.tvsaas.select(letter);
  s.upload.choices.push_back(s.pdf("新投标函.pdf"));
  upload.saasinpdfClick();
  ASSERT_TRUE(s.upload.messages.empty()) << s.upload.messages.front();
  EXPECT_EQ(testutil::readFile(s.pkg.data(".gzinfo")), "11,\r\n");
  EXPECT_TRUE(item->request()->fcrequestId.empty());
  EXPECT_TRUE(item->request()->bookMark_bj.empty());

  // The review item must be answered again before sealing; then "1" is unsealed, "11" kept.
  s.ctl->btnSaasGZClick(true);
  EXPECT_EQ(s.view.messages.back(), "请完成所有响应后操作，此项未标记：“业绩项”未对应文件！!");
  item->request()->bookMark = letter->request()->bookMark;
  item->request()->bookMark_bj = "1*1*";
  s.ctl->btnSaasGZClick(true);
  EXPECT_EQ(s.byId("1")->state(), 12);
  EXPECT_EQ(s.byId("11")->state(), 13);
}

// However the seal tree comes to be made again (its file damaged, or the review tree it copies
// the price tables from made again out of the seal tree itself), it names and places its
// nodes as the first build did: the price tables stay "…盖章" on screen and in the file.
TEST(HostedSeal, ATreeMadeAgainNamesItsNodesAsTheFirstBuild) {
  for (const char* remade : {"seal tree file damaged", "review tree made again"}) {
    SCOPED_TRACE(remade);
    Seal s;
    s.ctl->btnSaasGZClick(true);
    const std::string first = shape(s.state.tvgz);
    const std::string firstFile = testutil::readFile(s.pkg.data(".treegz"));
    if (std::string_view(remade) == "seal tree file damaged") {
      testutil::writeFile(s.pkg.data(".treegz"), firstFile.substr(0, firstFile.size() / 2));
    } else {
      TreeModel seal;
      loadTreeFile(s.pkg.data(".treegz"), TreeFileKind::Seal, seal);
      s.state.tvpsx.remove(s.state.tvpsx.top(1)->child(0)->child(0));
      ASSERT_EQ(recoverPriceTableNodes(s.state.tvpsx, seal, s.pkg.bidFolder()), 1u);
    }
    s.package.setHostedStep(HostedStep::Upload);
    s.ctl->btnSaasGZClick(true);
    EXPECT_EQ(shape(s.state.tvgz), first);
    EXPECT_EQ(testutil::readFile(s.pkg.data(".treegz")), firstFile);
  }
}
