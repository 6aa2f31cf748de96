#pragma once
// The bookmark file of a bid: the data folder's package key + ".bookmark", CP936 string-list
// lines listing the page ranges marked for each review item:
//   {"bidforId":"<bid id>","bookmark":[
//   one line per bookmark, each ending in "," but the last
//   ],"mac":"<mac>","cupid":"<cpuid>"}
// Values go in unescaped and are refused when they cannot (key_info_pieces.h).
#include <string>
#include <vector>

namespace quenby {

class TreeModel;

// A node of a workspace tree, given in tree order with its depth (0 for a top-level node);
// its parent is the nearest node before it one level up. TRequest fields by their names.
struct BookmarkNode {
  int level = 0;
  std::string text;
  std::string requestId;
  std::string fcrequestId;
  std::string bookMark;
  std::string bookMark_bj;
};

// The tree's nodes in that form (a node without a record gives empty fields).
std::vector<BookmarkNode> BookmarkNodesOf(const TreeModel& tree);

struct BookmarkHead {
  std::string bidForId;
  std::string mac;  // as the frame named it in the key information
  std::string cpuid;
};

// Classic outline: a line for every node that has a parent and whose requestId is none of
// "9800", "9801", "980000", "980100": its requestId, the file name of the parent's bookMark
// and its own bookMark (the page marks).
// Throws UnsafeValueError (an earlier file at the path is removed, so no stale file passes a
// later check), std::invalid_argument for levels that are not a tree, std::runtime_error when
// the file cannot be written.
void WriteBookmarkFile(const std::string& path, const BookmarkHead& head, const std::vector<BookmarkNode>& outline);

// Review-item tree: a line for every node that has a parent, skipping the whole subtree of a
// node whose text is "电子报价": requestId, the parent's requestId as stepId, fcrequestId as
// fileId, the file name of bookMark and bookMark_bj. Throws as WriteBookmarkFile.
void WriteBookmarkFileSaas(const std::string& path, const BookmarkHead& head,
                           const std::vector<BookmarkNode>& reviewTree);

// The file exists, parses as JSON and has "bidforId", "bookmark" and "mac"; "bookmark" is an
// array of at least one element (CheckBookmarkFile) or of any length (CheckBookmarkFileSaas).
bool CheckBookmarkFile(const std::string& path);
bool CheckBookmarkFileSaas(const std::string& path);

}  // namespace quenby
