#pragma once
// What the program-level tests look up and click in the main window: its actions and named
// children, outline nodes by request id or text, a row of a tree view, and sample PDFs.
#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gui/workspace_tree_view.h"
#include "platform/softca_fixtures.h"

namespace programtest {

inline QAction* action(QWidget* w, const char* name) { return w->findChild<QAction*>(name); }

template <typename T>
T* child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

inline quenby::TreeNode* byId(quenby::TreeModel& t, const std::string& id) {
  quenby::TreeNode* found = nullptr;
  t.forEach([&](quenby::TreeNode& n) {
    if (!found && n.request() && n.request()->requestId == id) found = &n;
  });
  return found;
}

inline quenby::TreeNode* byText(quenby::TreeModel& t, const std::string& text) {
  quenby::TreeNode* found = nullptr;
  t.forEach([&](quenby::TreeNode& n) {
    if (!found && n.text() == text) found = &n;
  });
  return found;
}

// A click on the node's row in its tree view.
inline void choose(quenby::WorkspaceTreeView* view, quenby::TreeNode* node) {
  ASSERT_NE(node, nullptr);
  QApplication::processEvents();
  QTreeWidgetItem* item = view->itemOf(node);
  ASSERT_NE(item, nullptr) << node->text();
  view->scrollToItem(item);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(item).center());
  QApplication::processEvents();
}

// A PDF of that many pages written into dir.
inline std::filesystem::path pdf(const std::filesystem::path& dir, const std::string& name, int pages) {
  std::filesystem::path p = dir / name;
  softca_fixtures::writePdf(p, pages);
  return p;
}

}  // namespace programtest
