/*
 * Writes the classic outline with its root attributes and reads them back into the window state.
 * On load, the tree's Tag is turned into the flags the window shows.
 */
#include "workspace/package/outline_tree.h"

#include <mutex>

#include "workspace/package/package_identity.h"

namespace quenby {

void SaveOutlineTree(const MainWindowState& w, const std::string& app) {
  TreeFileRoot root;
  root.app = app;
  root.state = w.tv.Tag;
  root.bidforId = w.gBidForId;
  root.needAttachMent = w.gNeedAttatchMent;
  saveTreeFile(w.package.workingFile(WorkingFile::Tree), w.tv, TreeFileKind::Outline, root);
}

OutlineLoad LoadOutlineTree(MainWindowState& w) {
  OutlineLoad out;
  LoadedTreeFile f = loadTreeFile(w.package.workingFile(WorkingFile::Tree), TreeFileKind::Outline, w.tv);
  if (f.nil) {
    out.nil = true;
    return out;
  }
  w.tv.Tag = f.state;
  w.gNeedAttatchMent = f.needAttachMent;
  w.gBidForId = f.bidforId;
  // Tag 1 or 2 gives started only; Tag 3 gives started and encrypted, and marks the package
  // encrypted.
  out.started = w.tv.Tag > 0;
  out.encrypted = w.tv.Tag > 2;
  if (out.encrypted) w.package.setEncrypted(true);
  out.attachmentEnabled = w.gNeedAttatchMent == 1;
  return out;
}

}  // namespace quenby
