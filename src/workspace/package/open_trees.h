#pragma once
// The trees of the package open in the workspace. Every change of them is written to their
// files at once, so a window that finds one of those files damaged writes it again from here
// and goes on with the tree the workspace holds.
#include <filesystem>
#include <string>
#include <string_view>

#include "workspace/package/main_window_state.h"
#include "workspace/package/tree_file.h"

namespace quenby {

class IOpenTrees {
 public:
  virtual ~IOpenTrees() = default;
  // Writes the open package's file of that kind (the classic outline or the review tree) from
  // the tree the workspace holds. False when the workspace holds none of that kind (no package
  // of its workflow open, or the tree is empty); throws std::runtime_error when it cannot be
  // written.
  virtual bool writeAgain(TreeFileKind kind) = 0;
};

class WorkspaceTrees : public IOpenTrees {
 public:
  explicit WorkspaceTrees(const MainWindowState& state) : w_(state) {}
  bool writeAgain(TreeFileKind kind) override;

 private:
  const MainWindowState& w_;
};

// A window that only shows a tree file: what it read, and what to tell the user first.
struct ShownTree {
  bool shown = false;   // the tree is there to show
  std::string message;  // a damaged file: which, where it went, what was done
};

// Reads the file into the tree for a window that only shows it. A file that cannot be used
// (not readable, not a tree file, no node at all) is kept aside as a damaged file and written
// again from the tree the workspace holds, then read; without one the window has nothing to
// show. Throws TreeFileError only for a missing file. what: how the message names the file.
ShownTree loadShownTree(const std::filesystem::path& file, TreeFileKind kind, TreeModel& into, IOpenTrees* open,
                        std::string_view what);

}  // namespace quenby
