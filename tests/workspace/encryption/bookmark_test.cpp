// The bookmark file: exact bytes against golden files made by Python (cp936), the walk of both
// trees, refused values and the two validators.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/text.h"
#include "workspace/encryption/bookmark_file.h"
#include "workspace/encryption/key_info_pieces.h"
#include "workspace/encryption/keyinfo_golden.h"
#include "workspace/package/tree_model.h"

namespace fs = std::filesystem;
using namespace quenby;

namespace {

// Every file here is written with this head, built from the golden data's bid id, MAC and CPU id,
// so the bytes can be compared with the golden files one for one.
const BookmarkHead kHead{golden::kBid, golden::kMac, golden::kCpuid};

// The parameters do not follow the struct's field order: bookMark comes fourth but is the fifth
// field, and fcrequestId is the fourth field. The two review-tree values come last and default to
// empty, because only the review-tree test passes them.
BookmarkNode node(int level, std::string text, std::string requestId, std::string bookMark,
                  std::string fcrequestId = {}, std::string bookMark_bj = {}) {
  return {level,
          std::move(text),
          std::move(requestId),
          std::move(fcrequestId),
          std::move(bookMark),
          std::move(bookMark_bj)};
}

// 商务部分 and 技术部分 hold a document each; the deviation tables are left out.
std::vector<BookmarkNode> classicOutline() {
  // Each line's level is at most one more than the line before, which the writer requires (see the
  // refused-levels cases below). A level-0 part carries its document path and its items carry page
  // strings. Under 偏离表 each table sits at level 1 with its own item one level deeper.
  return {
      node(0, "商务部分", "10", "/bids/项目(1)/商务响应.pdf"),
      node(1, "1.1 资格", "1001", "1*3*5*6*"),
      node(1, "1.2 业绩", "1002", "7*7*"),
      node(0, "技术部分", "20", "/bids/项目(1)/技术方案.pdf"),
      node(1, "2.1 方案", "2001", "2*4*"),
      node(0, "偏离表", "98", ""),
      node(1, "技术偏离表", "9800", "/bids/项目(1)/techDeviation.pdf"),
      node(2, "偏离项", "980000", "1*1*"),
      node(1, "商务偏离表", "9801", "/bids/项目(1)/bidDeviation.pdf"),
      node(2, "偏离项", "980100", "1*1*"),
  };
}

// The same written file must also pass both validators, so the golden bytes and the checks stay in
// step.
TEST(Bookmark, ClassicOutlineMatchesTheGoldenFile) {
  testutil::TempDir t;
  auto p = (t / "S-P.bookmark").string();
  WriteBookmarkFile(p, kHead, classicOutline());
  EXPECT_EQ(testutil::readFile(p), golden::file("bookmark_classic.bookmark"));
  EXPECT_TRUE(CheckBookmarkFile(p));
  EXPECT_TRUE(CheckBookmarkFileSaas(p));
}

// Rebuilds the same outline as a TreeModel and writes it through BookmarkNodesOf, so the tree walk
// must yield nodes equal to classicOutline's in level, text, requestId and bookMark.
TEST(Bookmark, TheOutlineTreeGivesTheSameFile) {
  TreeModel tv;
  // Resizing to n.level drops the entries for the new node's level and any deeper ones, and then
  // the new node is pushed. So at[level-1] is always its parent. For example, going from the
  // level-2 偏离项 to the level-1 商务偏离表 shrinks at from 3 entries to 1, takes 偏离表 as parent, and
  // leaves 2 entries.
  std::vector<TreeNode*> at;  // the last node of each level
  for (const BookmarkNode& n : classicOutline()) {
    auto r = std::make_unique<TRequest>();
    r->requestId = n.requestId;
    r->bookMark = n.bookMark;
    at.resize(static_cast<size_t>(n.level));
    at.push_back(tv.add(n.level ? at[static_cast<size_t>(n.level) - 1] : nullptr, n.text, std::move(r)));
  }
  tv.add(nullptr, "无记录");  // a node without a record has no parent and gives no line
  testutil::TempDir t;
  auto p = (t / "S-P.bookmark").string();
  WriteBookmarkFile(p, kHead, BookmarkNodesOf(tv));
  EXPECT_EQ(testutil::readFile(p), golden::file("bookmark_classic.bookmark"));
}

// The golden file is the same one the hosted writer makes from an empty list, so these two level-0
// parts add no entries. An empty bookmark list fails the classic check and passes the hosted one,
// as in the "no bookmark" validator case.
TEST(Bookmark, AnOutlineWithoutBookmarksFailsOnlyTheClassicCheck) {
  testutil::TempDir t;
  auto p = (t / "S-P.bookmark").string();
  WriteBookmarkFile(p, kHead, {node(0, "商务部分", "10", "/bids/a.pdf"), node(0, "技术部分", "20", "")});
  EXPECT_EQ(testutil::readFile(p), golden::file("bookmark_empty.bookmark"));
  EXPECT_FALSE(CheckBookmarkFile(p));
  EXPECT_TRUE(CheckBookmarkFileSaas(p));
  WriteBookmarkFileSaas(p, kHead, {});
  EXPECT_EQ(testutil::readFile(p), golden::file("bookmark_empty.bookmark"));
}

// The expected bytes are fixed by the golden file. The price part 电子报价, with its table and its
// file node, is the subtree the test name says is skipped. The two review steps around it still
// carry items with fcrequestId and page values.
TEST(Bookmark, ReviewTreeSkipsTheWholePriceSubtree) {
  testutil::TempDir t;
  auto p = (t / "S-P.bookmark").string();
  WriteBookmarkFileSaas(p, kHead,
                        {
                            node(0, "资格审查", "STEP1", ""),
                            node(1, "营业执照", "S1", "/bids/x/商务响应.pdf", "R101", "1*2*"),
                            node(1, "业绩", "S2", "/bids/x/技术方案.pdf", "R200", ""),
                            node(0, "电子报价", "P", ""),
                            node(1, "开标一览表", "K1", "/bids/x/price_tbylb.pdf", "K1", "1*1*"),
                            node(2, "price_tbylb.pdf", "K1F", "/bids/x/price_tbylb.pdf", "K1F", "1*1*"),
                            node(0, "技术评审", "STEP2", ""),
                            node(1, "方案", "S3", "/bids/x/其他.pdf", "R300", "9*9*"),
                        });
  EXPECT_EQ(testutil::readFile(p), golden::file("bookmark_saas.bookmark"));
  EXPECT_TRUE(CheckBookmarkFileSaas(p));
}

// Before each bad value a good file is written, so the test shows that a refused write removes the
// file instead of leaving the earlier run's copy. Each bad value holds a double quote, a backslash
// or a CR LF.
TEST(Bookmark, AValueThatCannotStandUnescapedIsRefusedAndNoStaleFileRemains) {
  testutil::TempDir t;
  auto p = (t / "S-P.bookmark").string();
  for (const char* bad : {"1*\"3*", "C:\\a", "1*\r\n3*"}) {
    SCOPED_TRACE(bad);
    WriteBookmarkFile(p, kHead, classicOutline());  // an earlier run's file
    auto outline = classicOutline();
    outline[2].bookMark = bad;
    EXPECT_THROW(WriteBookmarkFile(p, kHead, outline), UnsafeValueError);
    EXPECT_FALSE(fs::exists(p));
    EXPECT_FALSE(CheckBookmarkFileSaas(p));
  }
  // The head's values are checked as well: a quote in the MAC is refused even when there are no
  // nodes to write.
  EXPECT_THROW(WriteBookmarkFileSaas(p, {golden::kBid, "mac \"x\"", ""}, {}), UnsafeValueError);
  // Levels that do not form a tree.
  EXPECT_THROW(WriteBookmarkFile(p, kHead, {node(1, "孤儿", "1", "")}), std::invalid_argument);
  // A jump from level 0 to level 2 is refused like a first node at level 1. Both throw
  // std::invalid_argument, not UnsafeValueError.
  EXPECT_THROW(WriteBookmarkFile(p, kHead, {node(0, "a", "1", ""), node(2, "b", "2", "")}), std::invalid_argument);
}

// Each case pairs a file text with what the classic and the hosted validator should answer. Only
// the "one bookmark" case passes the classic check, and "no bookmark" passes only the hosted one.
// A trailing comma in the list, a non-list bookmark, plain text and a missing file fail both.
TEST(Bookmark, Validators) {
  struct Case {
    const char* name;
    std::string text;  // "-" for no file
    bool classic, hosted;
  };
  for (const Case& c : {
           Case{"one bookmark", "{\"bidforId\":\"B\",\"bookmark\":[{}],\"mac\":\"M\",\"cupid\":\"C\"}\r\n", true, true},
           Case{"no bookmark", "{\"bidforId\":\"B\",\"bookmark\":[],\"mac\":\"M\",\"cupid\":\"C\"}\r\n", false, true},
           Case{"no mac", "{\"bidforId\":\"B\",\"bookmark\":[{}],\"cupid\":\"C\"}\r\n", false, false},
           Case{"no bid id", "{\"bookmark\":[{}],\"mac\":\"M\"}\r\n", false, false},
           Case{"bookmark not a list", "{\"bidforId\":\"B\",\"bookmark\":{},\"mac\":\"M\"}\r\n", false, false},
           Case{"trailing comma left in", "{\"bidforId\":\"B\",\"bookmark\":[\r\n{},\r\n],\"mac\":\"M\"}\r\n", false,
                false},
           Case{"not JSON", "bookmark", false, false},
           Case{"no file", "-", false, false},
       }) {
    SCOPED_TRACE(c.name);
    testutil::TempDir t;
    auto p = t / "b.bookmark";
    // Every case gets a fresh temp folder, so the "-" case really has no file and does not see an
    // earlier case's file.
    if (c.text != "-") testutil::writeFile(p, c.text);
    EXPECT_EQ(CheckBookmarkFile(p.string()), c.classic);
    EXPECT_EQ(CheckBookmarkFileSaas(p.string()), c.hosted);
  }
}

}  // namespace
