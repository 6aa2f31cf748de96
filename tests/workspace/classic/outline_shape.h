#pragma once
// A workspace tree as one line of text for comparing outlines: "caption[state]{requestId}" per
// node, children in parentheses, top-level nodes separated by blanks.
#include <string>

#include "workspace/package/tree_model.h"

namespace outlinetest {

inline std::string shape(const quenby::TreeNode* n) {
  std::string s = n->text() + "[" + std::to_string(n->state()) + "]{" + (n->request() ? n->request()->requestId : "-") +
                  "}";
  if (n->imageIndex() != n->selectedIndex()) s += "!indexes differ";
  if (n->count()) {
    s += "(";
    for (int i = 0; i < n->count(); ++i) s += (i ? "," : "") + shape(n->child(i));
    s += ")";
  }
  return s;
}

inline std::string shape(const quenby::TreeModel& tv) {
  std::string s;
  for (int i = 0; i < tv.topCount(); ++i) s += (i ? " " : "") + shape(tv.top(i));
  return s;
}

}  // namespace outlinetest
