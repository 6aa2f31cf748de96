// Review-item marking: the entry's guards, the volume list taken from the upload tree, mapping
// (with the siblings, or the whole tree when there is one volume), marks placed, refused and
// deleted in pairs, unmapping after a re-import, and kept values that are no longer sound.
#include <gtest/gtest.h>

#include "support/hosted_fakes.h"
#include "workspace/hosted/hosted_response_tree.h"
#include "workspace/hosted/review_marking_controller.h"
#include "workspace/package/tree_file.h"

using namespace hostedtest;
namespace fs = std::filesystem;

namespace {

// The server reply that fills both trees. "tree" becomes the upload tree: D1, D2, the group G
// holding D3, and the attachment A1. "evaluation" becomes the review tree: the parts E, T and P.
// The tests reach these review items as item(0,0)=E1, item(0,1)=E2, item(1,0)=T1 and item(2,0)=P1.
// P is "电子报价", whose child has actionType "1".
const char* kReply = R"({"code":"200","data":{"tree":[
  {"title":"投标文件","children":[{"requestId":"D1","title":"投标函","actionType":"0","sealNeed":"1"},
    {"requestId":"D2","title":"技术方案","actionType":"0","sealNeed":"1"},
    {"requestId":"G","title":"资格","children":[{"requestId":"D3","title":"营业执照","actionType":"0","sealNeed":"0"}]}]},
  {"title":"附件上传","children":[{"requestId":"A1","title":"业绩","actionType":"2","sealNeed":"0"}]}],
  "evaluation":[{"requestId":"E","title":"商务","children":[{"requestId":"E1","title":"业绩项","actionType":"3"},
      {"requestId":"E2","title":"资质项","actionType":"3"}]},
    {"requestId":"T","title":"技术","children":[{"requestId":"T1","title":"方案项","actionType":"3"}]},
    {"requestId":"P","title":"电子报价","children":[{"requestId":"P1","title":"开标一览表","actionType":"1","sealNeed":"1"}]}]}})";

// Members are initialized in declaration order, so pkg comes before package, package before state,
// frameObj before frames, and everything the controller reads exists before ctl is made.
struct Marking {
  HostedPackage pkg;
  FakeReviewView view;
  FakeFrame frameObj;
  OpenPackage package = pkg.opened();
  MainWindowState state{package};
  FakeStepFrames frames{&frameObj};
  FakePriceHashes hashes;
  std::unique_ptr<ReviewMarkingController> ctl;

  // With imported, every upload item that has an actionType gets the copy name requestId +
  // "-COPY.pdf" and state 10. Part and group nodes carry no actionType, so they are skipped.
  // Passing false leaves D1 unresponded, which the entry guard reports as "投标函".
  explicit Marking(bool imported = true) {
    fs::create_directories(pkg.bidFolder());
    package.setBidFolder(pkg.bidFolder());
    pkg.policy.sealsRequired = true;  // "cxfStampEnable" "1": encryption waits for the seal step
    state.gCA = "HRPT";
    state.curpcval = 1;
    state.priceurl = "https://gp.example.cn/bidclient/v3/bidOpen/P/S?port=1";
    EXPECT_TRUE(buildResponseTrees(common::Json::parse(kReply), state.tvsaas, state.tvpsx).ok);
    if (imported)
      state.tvsaas.forEach([&](TreeNode& n) {
        TRequest& r = *n.request();
        if (r.actionType.empty()) return;
        r.importedFileName = r.requestId + "-COPY.pdf";
        r.bookMark = (pkg.bidFolder() / r.importedFileName).string();
        n.setState(10);
      });
    ctl = std::make_unique<ReviewMarkingController>(view, state, pkg.session, pkg.policy, frames, hashes,
                                                    "/opt/quenby/Quenby");
    // Writes the review tree to ".treepsx". kept() reads that file back, and one guard case
    // deletes it.
    ctl->SaveReviewTree();
  }
  TreeNode* item(int part, int i) { return state.tvpsx.top(part)->child(i); }
  // Selecting in the tree alone does not reach the controller, so tvpsxChange follows as a user's
  // click would. Tests that only call state.tvpsx.select skip that notification on purpose.
  void select(TreeNode* n) {
    state.tvpsx.select(n);
    ctl->tvpsxChange(n);
  }
  // The review tree as kept on disk.
  std::unique_ptr<TreeModel> kept() {
    // A fresh model loaded from disk, so the checks see what was saved rather than what is in
    // memory.
    auto t = std::make_unique<TreeModel>();
    loadTreeFile(pkg.data(".treepsx"), TreeFileKind::Review, *t);
    return t;
  }
  // Queues a start and an end position, each as text plus page number, for the two button clicks.
  // BitBtn4Click takes the start and BitBtn5Click takes the end.
  void mark(int startPage, int endPage) {
    frameObj.positions.push_back({std::to_string(startPage), startPage});
    frameObj.positions.push_back({std::to_string(endPage), endPage});
    ctl->BitBtn4Click();
    ctl->BitBtn5Click();
  }
};

// "text=data" checks caption and payload in one comparison. The placeholder and group entries have
// empty data and show as "name=".
std::vector<std::string> texts(const std::vector<VolumeEntry>& v) {
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.text + "=" + e.data);
  return out;
}

std::vector<std::string> captions(const std::vector<MarkEntry>& m) {
  std::vector<std::string> out;
  for (const auto& e : m) out.push_back(e.caption);
  return out;
}

}  // namespace

// Four entries are checked in turn. With curpcval 0 the list page is shown. With no saved review
// tree nothing is entered. With an unresponded item that item's title is named and curpcval stays
// 1. Only the last entry succeeds, moving curpcval to 2 and clearing the selection.
TEST(ReviewMarking, EntryGuardsAndTheVolumeList) {
  {
    Marking m;
    m.state.curpcval = 0;
    m.ctl->btnSaasydxyClick();
    EXPECT_EQ(m.view.messages, std::vector<std::string>{"此环节无法进入响应,请先进入上传文件"});
    EXPECT_EQ(m.view.pages, std::vector<MainPage>{MainPage::List});
  }
  {
    Marking m;
    fs::remove(m.pkg.data(".treepsx"));
    m.ctl->btnSaasydxyClick();
    EXPECT_EQ(m.view.messages, std::vector<std::string>{"此项目无评审项，无需操作!"});
  }
  {
    Marking m(false);
    m.ctl->btnSaasydxyClick();
    EXPECT_EQ(m.view.messages, std::vector<std::string>{"请完成所有响应后操作，此项未响应：投标函!"});
    EXPECT_EQ(m.state.curpcval, 1);
  }
  Marking m;
  m.state.tvpsx.select(m.item(0, 0));
  m.ctl->btnSaasydxyClick();
  EXPECT_TRUE(m.view.messages.empty());
  EXPECT_EQ(m.view.pages, std::vector<MainPage>{MainPage::Marking});
  EXPECT_EQ(m.state.curpcval, 2);
  EXPECT_EQ(m.view.markingPlaced, 1);
  EXPECT_EQ(m.package.hostedStep(), HostedStep::Response);
  EXPECT_EQ(m.view.stepCaption, "当前步骤:响应");
  EXPECT_TRUE(m.view.enabled[MainControl::btnSaasGZ]);
  EXPECT_FALSE(m.view.enabled[MainControl::fcShapeBtn9]);  // cxfStampEnable "1"
  EXPECT_EQ(m.state.tvpsx.selected(), nullptr);
  // Files below "投标文件" by their name, a group without data, files below it indented; the
  // attachments are no volumes.
  EXPECT_EQ(texts(m.view.volumes),
            (std::vector<std::string>{"请选择=", "投标函=D1,D1-COPY.pdf", "技术方案=D2,D2-COPY.pdf",
                                      "资格=", "  营业执照=D3,D3-COPY.pdf"}));
  // Index 0 is the "请选择" placeholder.
  EXPECT_EQ(m.view.volume, 0);
}

TEST(ReviewMarking, MappingTakesTheUnmappedSiblingsAlong) {
  Marking m;
  m.ctl->FillVolumeList();
  // A sibling that already has a file must keep it when its neighbour is mapped.
  m.item(0, 1)->request()->bookMark = "already.pdf";
  m.select(m.item(0, 0));
  EXPECT_TRUE(m.view.volumesEnabled);
  // Volume 2 is "技术方案=D2,D2-COPY.pdf". It yields fcrequestId "D2", bookMark as the bid folder plus
  // "D2-COPY.pdf", and selectIndex "2".
  m.ctl->fcpdfChange(2);
  ASSERT_TRUE(m.view.messages.empty()) << m.view.messages.front();
  std::string file = (m.pkg.bidFolder() / "D2-COPY.pdf").string();
  const TRequest& r = *m.item(0, 0)->request();
  EXPECT_EQ(r.bookMark, file);
  EXPECT_EQ(r.fcrequestId, "D2");
  EXPECT_EQ(r.selectIndex, "2");
  EXPECT_EQ(m.item(0, 1)->request()->bookMark, "already.pdf");  // a mapped sibling keeps its own
  EXPECT_TRUE(m.item(1, 0)->request()->bookMark.empty());       // another part is not touched
  EXPECT_EQ(m.frameObj.opened.back(), file);
  EXPECT_EQ(m.view.volume, 2);
  EXPECT_TRUE(m.view.markControls);
  EXPECT_EQ(m.kept()->top(0)->child(0)->request()->fcrequestId, "D2");

  // Refusals leave everything as it was.
  struct Case {
    const char* name;
    int volume;
    TreeNode* node;
    bool encrypted;
    const char* message;
  } cases[] = {
      {"encrypted", 2, m.item(0, 0), true,
       "标书已经加密，要修改请先撤销加密！\r 撤销方法：在加密上按鼠标右键，点击”撤销加密“"},
      {"placeholder", 0, m.item(0, 0), false, "请选择相应分册进行对应！"},
      {"group", 3, m.item(0, 0), false, "请选择相应分册进行对应！"},
      {"no node", 2, nullptr, false, "请先选择相应评审项节点！"},
      {"part", 2, m.state.tvpsx.top(0), false, "母项不允许对应，请选择相应评审子项！"},
      {"same file", 2, m.item(0, 0), false, "该部分已经对应了此文件！"},
  };
  // Messages are cleared each round, so each refusal must show exactly one message and leave E1 on
  // D2. Volume 3 is the group "资格", whose data is empty, so it is refused like the placeholder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.view.messages.clear();
    m.view.encrypted = c.encrypted;
    m.state.tvpsx.select(c.node);
    m.ctl->fcpdfChange(c.volume);
    EXPECT_EQ(m.view.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(m.item(0, 0)->request()->fcrequestId, "D2");
  }
}

TEST(ReviewMarking, OneVolumeMapsEveryItemOutsideTheQuotation) {
  Marking m;
  // Only one document left in the upload tree.
  m.state.tvsaas.remove(m.state.tvsaas.top(0)->child(2));
  m.state.tvsaas.remove(m.state.tvsaas.top(0)->child(1));
  m.ctl->FillVolumeList();
  ASSERT_EQ(m.view.volumes.size(), 2u);
  m.select(m.item(0, 0));
  m.ctl->fcpdfChange(1);
  for (TreeNode* n : {m.item(0, 0), m.item(0, 1), m.item(1, 0)})
    EXPECT_EQ(n->request()->fcrequestId, "D1") << n->text();
  EXPECT_TRUE(m.item(2, 0)->request()->fcrequestId.empty());  // "电子报价" is passed over
}

TEST(ReviewMarking, MarksArePlacedRefusedAndDeletedInPairs) {
  Marking m;
  m.ctl->FillVolumeList();
  m.select(m.item(0, 0));
  m.ctl->fcpdfChange(1);
  m.mark(3, 5);
  m.mark(5, 8);  // touching ranges are fine
  EXPECT_EQ(m.item(0, 0)->state(), 1);
  // Each pair is kept as "start*end*". Pairs that share page 5 are accepted, but 4–6 overlaps 3–5
  // and is refused.
  EXPECT_EQ(m.item(0, 0)->request()->bookMark_bj, "3*5*5*8*");
  EXPECT_EQ(captions(m.view.marks),
            (std::vector<std::string>{"开始页码：3", "结束页码：5", "开始页码：5", "结束页码：8"}));
  EXPECT_TRUE(m.view.start);
  EXPECT_FALSE(m.view.end);

  m.mark(4, 6);
  EXPECT_EQ(m.view.messages, std::vector<std::string>{"此区间内已有标记！"});
  m.mark(3, 2);
  EXPECT_EQ(m.view.messages.back(), "结束位置应大于开始位置！");
  // After a refused end the controller still waits for a start, and the stored pairs are
  // unchanged.
  EXPECT_TRUE(m.view.start);
  EXPECT_EQ(m.item(0, 0)->request()->bookMark_bj, "3*5*5*8*");

  // Entry 2 is "开始页码：5", so its position "5" is shown in the frame.
  m.ctl->lvPagespsxClick(2);
  EXPECT_EQ(m.frameObj.shownPositions.back(), "5");
  m.ctl->MenuItem1Click(3);  // the end of the second pair takes its start along
  EXPECT_EQ(m.item(0, 0)->request()->bookMark_bj, "3*5*");
  EXPECT_EQ(m.kept()->top(0)->child(0)->request()->bookMark_bj, "3*5*");
  // Deleting the last pair empties bookMark_bj and returns the item and its saved copy to state 0.
  m.ctl->MenuItem1Click(0);
  EXPECT_EQ(m.item(0, 0)->request()->bookMark_bj, "");
  EXPECT_EQ(m.item(0, 0)->state(), 0);
  EXPECT_EQ(m.kept()->top(0)->child(0)->state(), 0);
  m.ctl->MenuItem1Click(7);  // nothing there: nothing happens

  // A frame that reports no position.
  m.view.messages.clear();
  m.ctl->BitBtn4Click();
  EXPECT_EQ(m.view.messages, std::vector<std::string>{"Error!"});
}

TEST(ReviewMarking, MarkListFromItsText) {
  Marking m;
  // The trailing "7" has no end, so only the complete pair 3–5 becomes marks.
  m.ctl->FillReviewMarkList("3*5*7");
  EXPECT_EQ(captions(m.ctl->marks()), (std::vector<std::string>{"开始页码：3", "结束页码：5"}));
  EXPECT_EQ(m.ctl->marks()[1].position, "5");
}

TEST(ReviewMarking, ReImportUnmapsAndKeptValuesThatNoLongerFitAreSafe) {
  Marking m;
  m.ctl->FillVolumeList();
  m.select(m.item(0, 0));
  m.ctl->fcpdfChange(1);
  m.mark(1, 2);
  // Volume 1 was D1, and mapping took the unmapped sibling E2 along. Unmapping D1 therefore clears
  // both items: state, file, id and marks.
  m.ctl->unmapVolume("D1");
  for (TreeNode* n : {m.item(0, 0), m.item(0, 1)}) {
    EXPECT_EQ(n->state(), 0);
    EXPECT_TRUE(n->request()->bookMark.empty());
    EXPECT_TRUE(n->request()->fcrequestId.empty());
    EXPECT_TRUE(n->request()->bookMark_bj.empty());
  }
  EXPECT_TRUE(m.kept()->top(0)->child(0)->request()->fcrequestId.empty());

  // A kept position that is no number, or out of range, never crashes: the volume is found by
  // its item id, or none is selected.
  TRequest& r = *m.item(1, 0)->request();
  r.bookMark = (m.pkg.bidFolder() / "D2-COPY.pdf").string();
  r.fcrequestId = "D2";
  // None of these indexes decides the volume. Each time the id "D2" is looked up and gives index
  // 2.
  for (const char* kept : {"abc", "99", "-1", ""}) {
    r.selectIndex = kept;
    m.select(m.item(1, 0));
    EXPECT_EQ(m.view.volume, 2) << kept;
  }
  // An unknown id selects nothing even with a valid index "2", so the index alone is never
  // trusted.
  r.fcrequestId = "gone";
  r.selectIndex = "2";
  m.select(m.item(1, 0));
  EXPECT_EQ(m.view.volume, 0);

  // A volume whose file name from the server would leave the bid folder is refused.
  m.state.tvsaas.top(0)->child(0)->request()->importedFileName = "../../outside.pdf";
  m.ctl->FillVolumeList();
  m.select(m.item(1, 0));
  m.ctl->fcpdfChange(1);
  EXPECT_EQ(m.view.messages.back(), "请选择相应分册进行对应！");
  EXPECT_EQ(m.item(1, 0)->request()->fcrequestId, "gone");
}

TEST(ReviewMarking, QuotationItemsLeadToTheirPage) {
  Marking m;
  TreeNode* table = m.item(2, 0);
  // Selecting a quotation item shows the price page at state.priceurl and points the item's
  // bookMark at the package's ".price" data file.
  m.select(table);
  EXPECT_EQ(m.view.markPage, MarkPage::price);
  EXPECT_EQ(m.view.priceUrl, m.state.priceurl);
  EXPECT_FALSE(m.view.panel19);
  EXPECT_EQ(table->request()->bookMark, m.pkg.data(".price").string());
}
