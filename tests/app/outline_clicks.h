#pragma once
// Clicks on the classic workspace of the program's main window, as the user makes them: on a
// node of the outline and on a row of the document list.
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <initializer_list>

#include "gui/main_window.h"
#include "gui/workspace_tree_view.h"

namespace outlineclicks {

// Clicks at one place in quick succession would make a double click; the delay also moves
// the events' time stamps on, which the double-click check reads.
inline void click(QWidget* w, QPoint at) {
  QTest::mouseClick(w, Qt::LeftButton, {}, at, QApplication::doubleClickInterval() + 50);
}

// A click on the outline node at that path of indexes.
inline void clickNode(quenby::MainWindow& w, std::initializer_list<int> path) {
  auto* tv = w.findChild<quenby::WorkspaceTreeView*>("tv");
  ASSERT_NE(tv, nullptr);
  quenby::TreeNode* node = nullptr;
  for (int row : path) node = node ? node->child(row) : w.state().tv.top(row);
  ASSERT_NE(node, nullptr);
  QTreeWidgetItem* item = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (item = tv->itemOf(node)) != nullptr; }, 5000));
  tv->scrollToItem(item);
  click(tv->viewport(), tv->visualItemRect(item).center());
  ASSERT_EQ(node, w.state().tv.selected());
}

inline void clickDocumentRow(quenby::MainWindow& w, int row) {
  auto* list = w.findChild<QListWidget*>("ListView1");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisibleTo(&w));
  ASSERT_TRUE(list->isEnabled());
  QListWidgetItem* item = list->item(row);
  ASSERT_NE(item, nullptr);
  list->scrollToItem(item);
  click(list->viewport(), list->visualItemRect(item).center());
}

}  // namespace outlineclicks
