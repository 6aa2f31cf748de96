// The response tree as the server sends it: shapes, captions, states and records, the
// messages of refused and malformed replies, and the quotation page addresses.
#include <gtest/gtest.h>

#include <string>

#include "workspace/hosted/hosted_response_tree.h"

using common::Json;
using namespace quenby;

namespace {

// "caption[state]{children}" for every node, depth first.
std::string shape(const TreeModel& tree) {
  // Walks each top node depth first, writing caption[state] and then its children in braces
  // separated by commas, with top nodes separated by semicolons; for example a part A with one
  // item B of state 9 gives A[3]{B[9]}. It also checks that every node shows the same image
  // whether selected or not.
  std::string out;
  std::function<void(const TreeNode*)> walk = [&](const TreeNode* n) {
    out += n->text() + "[" + std::to_string(n->state()) + "]";
    EXPECT_EQ(n->imageIndex(), n->selectedIndex());
    if (n->count()) {
      out += "{";
      // The comma goes after every child but the last, so three children read {x,y,z}.
      for (int i = 0; i < n->count(); ++i) walk(n->child(i)), out += i + 1 < n->count() ? "," : "";
      out += "}";
    }
  };
  for (int i = 0; i < tree.topCount(); ++i) walk(tree.top(i)), out += i + 1 < tree.topCount() ? ";" : "";
  return out;
}

// One reply and what it must give: ok and message from the result, upload and review as shape
// strings of the two trees, and the two flags the result reports.
struct ReplyCase {
  const char* name;
  const char* reply;
  bool ok;
  const char* message;
  const char* upload;
  const char* review;
  bool noReviewItems;
  bool hasReviewTree;
};

// States follow this table: parts and groups show 3, and items show 9 for actionType 0 or 2, 4 for
// 1 and 0 for 3. A code other than 200 gives the reply's message, or its msg when there is no
// message. A missing code, or a reply that is not an object, gives the fixed unknown-error text.
// Only an empty tree array sets noReviewItems; a missing tree does not.
const ReplyCase kCases[] = {
    {"parts, groups and items",
     R"({"code":"200","data":{"tree":[{"title":"投标文件","context":"c1","children":[
         {"requestId":"11","title":"报价函","context":"x","actionType":"0","sealNeed":"1"},
         {"requestId":"12","title":"资质","children":[{"requestId":"121","title":"执照","actionType":"2","importedFileType":"jpg,pdf"}]},
         {"requestId":"13","title":"开标一览表","actionType":"1"}]},
       {"title":"附件上传"}],
       "evaluation":[{"requestId":"E1","title":"商务","children":[{"requestId":"E11","title":"业绩","actionType":"3","sealNeed":"0"},
         {"requestId":"E12","title":"报价","actionType":"1"}]}]}})",
     true, "", "投标文件[3]{报价函[9],资质[3]{执照[9]},开标一览表[4]};附件上传[3]", "商务[3]{业绩[0],报价[4]}", false,
     true},
    {"empty tree marks no review items, no evaluation", R"({"code":"200","data":{"tree":[]}})", true, "", "", "", true,
     false},
    {"empty evaluation writes no review tree", R"({"code":"200","data":{"tree":[{"title":"A"}],"evaluation":[]}})",
     true, "", "A[3]", "", false, false},
    {"data sent as a JSON text", R"({"code":"200","data":"{\"tree\":[{\"title\":\"A\"}]}"})", true, "", "A[3]", "",
     false, false},
    {"numbers read as text",
     R"({"code":200,"data":{"tree":[{"title":5,"children":[{"requestId":7,"title":"B","actionType":0}]}]}})", true, "",
     "5[3]{B[9]}", "", false, false},
    {"message preferred", R"({"code":"500","message":"包不存在","msg":"失败"})", false, "包不存在", "", "", false,
     false},
    {"msg when no message", R"({"code":"240002","msg":"token过期"})", false, "token过期", "", "", false, false},
    {"no code at all", R"({"data":{"tree":[{"title":"A"}]}})", false, "服务出现未知异常！", "", "", false, false},
    {"reply not an object", R"([1,2])", false, "服务出现未知异常！", "", "", false, false},
    {"malformed members give a smaller tree",
     R"({"code":"200","data":{"tree":[3,{"title":"A","children":"x"},{"title":"B","children":[null,{"title":"C","children":{}}]}],
        "evaluation":[1,{"requestId":"E","title":"R","children":7}]}})",
     true, "", "A[3];B[3]{C[3]}", "R[3]", false, true},
    {"tree missing", R"({"code":"200","data":{}})", true, "", "", "", false, false},
};

}  // namespace

// Both trees start with a stale node, so each case shows they are cleared first; refused replies
// are included, since they expect empty shapes.
TEST(HostedResponseTree, RepliesGiveTreesAndMessages) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TreeModel upload, review;
    upload.add(nullptr, "stale");
    review.add(nullptr, "stale");
    auto out = buildResponseTrees(Json::parse(c.reply), upload, review);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.message, c.message);
    EXPECT_EQ(shape(upload), c.upload);
    EXPECT_EQ(shape(review), c.review);
    EXPECT_EQ(out.noReviewItems, c.noReviewItems);
    EXPECT_EQ(out.hasReviewTree, c.hasReviewTree);
  }
}

// Every server field lands in the record as text: the number 121 becomes "121" and sealNeed 0
// becomes "0". Top parts take their id from their position, not from the reply, and scoreRange is
// "0" throughout.
TEST(HostedResponseTree, RecordsCarryTheServerFieldsAsText) {
  TreeModel upload, review;
  auto out = buildResponseTrees(Json::parse(R"({"code":"200","data":{"tree":[
      {"title":"P","context":"<p>c</p>","children":[
        {"requestId":"12","title":"G","context":"gc","children":[{"requestId":121,"title":"F","context":"fc","actionType":"2",
          "sealNeed":0,"importedFileType":"jpg","importedFileName":"A.jpg","importedOriginalFileName":"scan.jpg"}]}]}],
      "evaluation":[{"requestId":"E1","title":"商务","children":[{"requestId":"E11","title":"业绩","context":"std","actionType":"3","sealNeed":"1"}]}]}})"),
                                upload, review);
  ASSERT_TRUE(out.ok);
  TRequest part;
  // Comma operators set several fields in one statement; any field left unset must equal its
  // default for the comparison to hold.
  part.requestName = "P", part.requestId = "1", part.scoreRange = "0", part.requestTitle = "<p>c</p>";
  EXPECT_EQ(*upload.top(0)->request(), part);
  TRequest group;
  group.requestName = "G", group.requestId = "12", group.scoreRange = "0", group.requestTitle = "gc";
  EXPECT_EQ(*upload.top(0)->child(0)->request(), group);
  TRequest file;
  file.requestName = "F", file.requestId = "121", file.scoreRange = "0", file.requestTitle = "fc";
  file.actionType = "2", file.sealNeed = "0", file.importedFileType = "jpg", file.importedFileName = "A.jpg";
  file.importedOriginalFileName = "scan.jpg";
  EXPECT_EQ(*upload.top(0)->child(0)->child(0)->request(), file);

  TRequest rpart;
  // The review part has no context, so its requestTitle is its title followed by 部分, not an empty
  // text.
  rpart.requestName = "商务", rpart.requestId = "E1", rpart.scoreRange = "0", rpart.requestTitle = "商务部分";
  EXPECT_EQ(*review.top(0)->request(), rpart);
  TRequest ritem;
  ritem.requestName = "业绩", ritem.requestId = "E11", ritem.scoreRange = "0", ritem.requestTitle = "std";
  ritem.actionType = "3", ritem.sealNeed = "1";
  EXPECT_EQ(*review.top(0)->child(0)->request(), ritem);
}

// The 102 parts have no ids and get ids 1 to 102 from their position. Their states show which ids
// are special: ids 99, 100 and 101 (indexes 98 to 100) take 4, 6 and 6, while ids 98 and 102 keep
// the plain part state 3.
TEST(HostedResponseTree, TopPartsAreNumberedByPositionAndSpecialIdsGetTheirImages) {
  Json parts = Json::array();
  for (int i = 0; i < 102; ++i) {
    Json p = Json::object();
    p.set("title", "T" + std::to_string(i + 1));
    parts.push(p);
  }
  Json reply = Json::object();
  reply.set("code", "200");
  reply.setPath("data.tree", parts);
  TreeModel upload, review;
  ASSERT_TRUE(buildResponseTrees(reply, upload, review).ok);
  ASSERT_EQ(upload.topCount(), 102);
  EXPECT_EQ(upload.top(0)->request()->requestId, "1");
  EXPECT_EQ(upload.top(101)->request()->requestId, "102");
  EXPECT_EQ(upload.top(97)->state(), 3);
  EXPECT_EQ(upload.top(98)->state(), 4);
  EXPECT_EQ(upload.top(99)->state(), 6);
  EXPECT_EQ(upload.top(100)->state(), 6);
  EXPECT_EQ(upload.top(101)->state(), 3);
}

TEST(HostedResponseTree, QuotationPageAddresses) {
  auto u = hostedPriceUrls("https://gp.example.cn/ebid/services/tenderFile?wsdl", "PKG_1", "SUP1", "30001", "TK");
  EXPECT_EQ(u.priceurl, "https://gp.example.cn/ebid/bidclient/v3/bidOpen/PKG_1/SUP1?port=30001&token=TK");
  EXPECT_EQ(u.priceurl_fx, "https://gp.example.cn/ebid/bidclient/v3/qryQuote/PKG_1/SUP1?port=30001&token=TK");
  // An address with no /services segment gives an empty base, so the result is a bare path. The
  // supplier text goes in unchanged, and because it already holds a '?', port and token join with
  // '&'.
  auto none = hostedPriceUrls("http://host/ws/tenderFile", "P", "S?x=1", "30001", "T");
  EXPECT_EQ(none.priceurl, "/bidclient/v3/bidOpen/P/S?x=1&port=30001&token=T");
  EXPECT_EQ(none.priceurl_fx, "/bidclient/v3/qryQuote/P/S?x=1&port=30001&token=T");
}

// Replaces each listed member in turn with each JSON type and checks that the build ends in a tree
// or a message. Only a changed code fails, and then the message member gives the text and both
// trees stay empty.
TEST(HostedResponseTree, AnyMemberOfAnyTypeGivesATreeOrAMessage) {
  const char* reply = R"({"code":"200","message":"m","data":{"tree":[{"title":"P","context":"c","children":[
      {"requestId":"1","title":"G","children":[{"requestId":"2","title":"F","actionType":"0"}]},
      {"requestId":"3","title":"I","actionType":"2","importedFileType":"pdf"}]}],
      "evaluation":[{"requestId":"E","title":"R","children":[{"requestId":"E1","title":"X","actionType":"3"}]}]}})";
  const char* paths[] = {"code",
                         "data",
                         "data.tree",
                         "data.tree[0]",
                         "data.tree[0].title",
                         "data.tree[0].children",
                         "data.tree[0].children[0]",
                         "data.tree[0].children[0].children",
                         "data.tree[0].children[0].children[0]",
                         "data.tree[0].children[1].actionType",
                         "data.evaluation",
                         "data.evaluation[0]",
                         "data.evaluation[0].children",
                         "data.evaluation[0].children[0]",
                         "message"};
  const char* values[] = {"null", "7", "\"x\"", "[]", "{}", "[[[]]]", "true"};
  for (const char* path : paths) {
    for (const char* value : values) {
      SCOPED_TRACE(std::string(path) + "=" + value);
      Json j = Json::parse(reply);
      *j.find(path) = Json::parse(value);
      TreeModel upload, review;
      auto out = buildResponseTrees(j, upload, review);
      // Every value tried for code, even the number 7 or the text "x", is refused because none is
      // 200, while damage to any other listed member still builds.
      EXPECT_EQ(out.ok, std::string(path) != "code");
      if (!out.ok) {
        EXPECT_EQ(out.message, "m");
        EXPECT_TRUE(upload.empty() && review.empty());
      }
    }
  }
}
