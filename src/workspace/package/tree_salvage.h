#pragma once
// What a damaged tree file still tells. Every tree file is written in one pass from the root,
// so a file cut short (a full disk, a killed writer) still holds its root's start tag and the
// whole "item" start tags before the cut, each with all the attributes of its node. They are
// read up to the first thing that is not one of those tags; nothing after it is trusted.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenby {

struct SalvagedItem {
  std::map<std::string, std::string, std::less<>> attributes;
  int parent = -1;  // index in SalvagedTree::items; -1 at the top level

  // The attribute's text, empty when the item has none.
  std::string text(std::string_view name) const;
  // The attribute as a decimal integer, nullopt when missing or not a number.
  std::optional<int> number(std::string_view name) const;
};

struct SalvagedTree {
  bool rootFound = false;           // a whole "tree2xml" start tag
  std::optional<int> state;         // its "state", when it holds a number
  std::vector<SalvagedItem> items;  // in file order: each parent before its children
};

// The bytes as stored (the system code page behind its declaration, or UTF-8).
SalvagedTree salvageTreeFile(std::string_view bytes);

}  // namespace quenby
