#pragma once
// The classic outline as its file holds it: read back with LoadOutlineTree into a fresh window
// state over a copy of the package, so a test sees what the project shows when opened again
// rather than what happens to be in memory.
#include <string>

#include "workspace/package/main_window_state.h"
#include "workspace/package/outline_tree.h"

namespace classictest {

struct SavedOutline {
  // Throws TreeFileError when the package has no outline file.
  explicit SavedOutline(const quenby::OpenPackage& open) : package(open) { loaded = quenby::LoadOutlineTree(w); }

  quenby::OpenPackage package;
  quenby::MainWindowState w{package};
  quenby::OutlineLoad loaded;

  // The node with that request id; null when the file holds none.
  quenby::TreeNode* node(const std::string& requestId) const {
    for (quenby::TreeNode* n = w.tv.first(); n; n = w.tv.next(n))
      if (n->request() && n->request()->requestId == requestId) return n;
    return nullptr;
  }
};

}  // namespace classictest
