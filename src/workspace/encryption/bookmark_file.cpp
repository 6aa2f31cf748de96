/*
 * Builds and checks the bookmark file. BookmarkNodesOf flattens a TreeModel into level-tagged
 * nodes. walk rebuilds the parent of each node from those levels and passes every child with its
 * parent to a line builder. write frames those lines with the bid id, MAC and CPU id and stores
 * them; if a value is refused, it first deletes any earlier file. check reads the file back and
 * tests its top-level keys and bookmark count.
 */
#include "workspace/encryption/bookmark_file.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

#include "common/json.h"
#include "common/text.h"
#include "platform/atomic_file.h"
#include "workspace/encryption/key_info_pieces.h"
#include "workspace/package/string_list_file.h"
#include "workspace/package/tree_model.h"

namespace quenby {

namespace {

// Calls line(node, parent) for every node with a parent, in order; skip(node) leaves out the
// node and its whole subtree.
void walk(const std::vector<BookmarkNode>& nodes, const std::function<bool(const BookmarkNode&)>& skip,
          const std::function<void(const BookmarkNode&, const BookmarkNode&)>& line) {
  std::vector<const BookmarkNode*> path;  // the ancestors of the current node, by level
  std::optional<int> skipping;            // level of a skipped subtree's root
  for (const BookmarkNode& n : nodes) {
    // A node may be at most one level deeper than the node before it. For example, after a level-0
    // node, level 2 is refused because path then holds only one ancestor.
    if (n.level < 0 || n.level > static_cast<int>(path.size()))
      throw std::invalid_argument("书签树结构异常：节点“" + n.text + "”的层级不正确");
    // Cutting path back to n.level drops the entries of siblings and deeper branches, so
    // path[level-1] is this node's parent. The node is pushed before the skip test so that the
    // nodes inside a skipped subtree still have their levels checked.
    path.resize(static_cast<size_t>(n.level));
    path.push_back(&n);
    // Deeper nodes of a skipped subtree are passed over. The first node at the same or a shallower
    // level ends the skip.
    if (skipping && n.level > *skipping) continue;
    skipping.reset();
    if (skip(n)) {
      skipping = n.level;
      continue;
    }
    // Level-0 nodes serve only as parents and produce no line.
    if (n.level > 0) line(n, *path[static_cast<size_t>(n.level) - 1]);
  }
}

void write(const std::string& path, const BookmarkHead& head,
           const std::function<void(std::vector<std::string>&)>& body) {
  std::vector<std::string> lines;
  try {
    // RawValue runs while the lines are built, so a refused value throws before anything reaches
    // the file.
    lines.push_back("{\"bidforId\":\"" + RawValue(head.bidForId, "项目编号") + "\",\"bookmark\":[");
    size_t first = lines.size();
    body(lines);
    // The last bookmark line loses its comma.
    if (lines.size() > first && !lines.back().empty() && lines.back().back() == ',') lines.back().pop_back();
    lines.push_back("],\"mac\":\"" + RawValue(head.mac, "MAC地址") + "\",\"cupid\":\"" +
                    RawValue(head.cpuid, "CPU编号") + "\"}");
  } catch (const std::exception&) {
    std::error_code ec;
    // Removing the earlier file makes a later check fail instead of passing old content. The error
    // code keeps a failed removal from replacing the exception being rethrown.
    std::filesystem::remove(path, ec);
    throw;
  }
  WriteStringList(path, lines);
}

bool check(const std::string& path, size_t minBookmarks) {
  try {
    std::optional<std::string> raw = readWholeFile(path);
    if (!raw) return false;
    common::Json doc = common::Json::parse(common::ansiToUtf8(*raw));
    const common::Json* marks = doc.find("bookmark");
    // bidforId and mac only need to be present; their values are not examined.
    return doc.has("bidforId") && doc.has("mac") && marks && marks->isArray() && marks->size() >= minBookmarks;
  } catch (const std::exception&) {
    // Any read or parse exception counts as an invalid file.
    return false;
  }
}

}  // namespace

std::vector<BookmarkNode> BookmarkNodesOf(const TreeModel& tree) {
  std::vector<BookmarkNode> nodes;
  tree.forEach([&](TreeNode& n) {
    BookmarkNode b;
    b.level = n.level();
    b.text = n.text();
    if (const TRequest* r = n.request()) {
      b.requestId = r->requestId;
      b.fcrequestId = r->fcrequestId;
      b.bookMark = r->bookMark;
      b.bookMark_bj = r->bookMark_bj;
    }
    nodes.push_back(std::move(b));
  });
  return nodes;
}

void WriteBookmarkFile(const std::string& path, const BookmarkHead& head, const std::vector<BookmarkNode>& outline) {
  write(path, head, [&](std::vector<std::string>& lines) {
    walk(
        outline, [](const BookmarkNode&) { return false; },
        [&](const BookmarkNode& n, const BookmarkNode& parent) {
          if (n.requestId == "9800" || n.requestId == "9801" || n.requestId == "980000" || n.requestId == "980100")
            return;
          lines.push_back("{\"requestId\":\"" + RawValue(n.requestId, "应答项编号") + "\",\"file\":\"" +
                          RawValue(FileNameOf(parent.bookMark), "文件名") + "\",\"content\":\"" +
                          RawValue(n.bookMark, "书签") + "\"},");
        });
  });
}

void WriteBookmarkFileSaas(const std::string& path, const BookmarkHead& head,
                           const std::vector<BookmarkNode>& reviewTree) {
  write(path, head, [&](std::vector<std::string>& lines) {
    walk(
        reviewTree, [](const BookmarkNode& n) { return n.text == "电子报价"; },
        [&](const BookmarkNode& n, const BookmarkNode& parent) {
          lines.push_back("{\"requestId\":\"" + RawValue(n.requestId, "评审项编号") + "\",\"stepId\":\"" +
                          RawValue(parent.requestId, "评审项编号") + "\",\"fileId\":\"" +
                          RawValue(n.fcrequestId, "文件编号") + "\",\"file\":\"" +
                          RawValue(FileNameOf(n.bookMark), "文件名") + "\",\"content\":\"" +
                          RawValue(n.bookMark_bj, "书签") + "\"},");
        });
  });
}

bool CheckBookmarkFile(const std::string& path) { return check(path, 1); }

// Unlike the classic check, an empty bookmark array passes here.
bool CheckBookmarkFileSaas(const std::string& path) { return check(path, 0); }

}  // namespace quenby
