// The workspace's tree view under the mouse: a click on another row is a change of selection
// (OnChange), a click on the row already selected is told apart (the re-click), and neither
// is reported as the other.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/workspace_tree_view.h"

using namespace quenby;

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "workspace_tree_view_guitest";
  static char* argv[] = {name, nullptr};
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication a(argc, argv);
  return a;
}

TEST(WorkspaceTreeView, AClickOnTheSelectedRowIsAReclickNotAChange) {
  app();
  TreeModel model;
  TreeNode* first = model.add(nullptr, "资格审查");
  TreeNode* second = model.add(nullptr, "技术部分");
  WorkspaceTreeView view(model, "tv");
  view.resize(300, 200);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  std::vector<std::string> events;
  view.setChangeHandler([&](TreeNode* n) { events.push_back("change " + (n ? n->text() : std::string("-"))); });
  view.setReselectHandler([&](TreeNode* n) { events.push_back("again " + n->text()); });
  auto click = [&](TreeNode* node) {
    QTreeWidgetItem* item = view.itemOf(node);
    ASSERT_NE(item, nullptr);
    // Apart in time, so no two clicks make a double click.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualItemRect(item).center(),
                      QApplication::doubleClickInterval() + 50);
  };

  ASSERT_NO_FATAL_FAILURE(click(first));
  ASSERT_NO_FATAL_FAILURE(click(first));
  ASSERT_NO_FATAL_FAILURE(click(second));
  ASSERT_NO_FATAL_FAILURE(click(second));
  EXPECT_EQ(events,
            (std::vector<std::string>{"change 资格审查", "again 资格审查", "change 技术部分", "again 技术部分"}));
  EXPECT_EQ(model.selected(), second);

  // The model's own selection is a change, never a re-click; a click after it is a re-click.
  events.clear();
  model.select(first);
  ASSERT_NO_FATAL_FAILURE(click(first));
  EXPECT_EQ(events, (std::vector<std::string>{"change 资格审查", "again 资格审查"}));
}

}  // namespace
