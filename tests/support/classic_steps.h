#pragma once
// A classic package worked as a supplier works it, for the program-level tests: clicks on the
// outline's rows, the document list, the named buttons and the tools of the package's frame.
//
//   programtest::ClassicSteps steps{run, "HRPT", "介质盖章"};
//   ASSERT_NO_FATAL_FAILURE(steps.clickNode("资格审查"));
//   ASSERT_NO_FATAL_FAILURE(steps.sealShown(document));
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gui/frame_holder.h"
#include "gui/main_window.h"
#include "gui/seal_pdf_view.h"
#include "gui/workspace_tree_view.h"
#include "platform/softca/pdf_sealer.h"
#include "support/program_fixture.h"

namespace programtest {

class ClassicSteps {
 public:
  // ca: the package's authority, whose frame shows the documents; sealTool: the caption of
  // the frame's tool that seals with the key.
  ClassicSteps(ProgramRun& run, std::string ca, std::string sealTool)
      : j_(run), ca_(std::move(ca)), sealTool_(std::move(sealTool)) {}

  // The document view of the package's frame.
  quenby::SealPdfView* view() {
    QWidget* host = j_.window().signingFrames().host(ca_);
    return host ? host->findChild<quenby::SealPdfView*>() : nullptr;
  }
  quenby::TreeNode* node(const std::string& text) { return byText(j_.state().tv, text); }

  // A click on the outline node with that text; it is then the selected one.
  void clickNode(const std::string& text) {
    auto* tree = j_.child<quenby::WorkspaceTreeView>("tv");
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem* item = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return node(text) && (item = tree->itemOf(node(text))) != nullptr; }, 5000))
        << text;
    tree->scrollToItem(item);
    click(tree->viewport(), tree->visualItemRect(item).center());
    ASSERT_EQ(j_.state().tv.selected(), node(text)) << text;
  }
  // A click on a row of the document list.
  void clickDocumentRow(int row) {
    auto* list = j_.child<QListWidget>("ListView1");
    ASSERT_TRUE(list && list->isVisible() && list->isEnabled());
    QListWidgetItem* item = list->item(row);
    ASSERT_NE(item, nullptr) << row;
    list->scrollToItem(item);
    click(list->viewport(), list->visualItemRect(item).center());
  }
  void clickButton(const char* name) {
    auto* b = j_.child<QPushButton>(name);
    ASSERT_TRUE(b && b->isVisible() && b->isEnabled()) << name;
    click(b);
  }
  // The document shown gets a seal: the frame's seal tool, the PIN, a click on the page.
  void sealShown(const std::filesystem::path& file) {
    quenby::SealPdfView* v = view();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->pageCount() > 0; }, 5000)) << file;
    const int before = quenby::softca::countSeals(file.string());
    ASSERT_NO_FATAL_FAILURE(ProgramRun::pressToolIn(v, sealTool_));
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->placing(); }, 10000)) << j_.lastMessage();
    const QPoint at(qRound(300 * v->zoom()), qRound(400 * v->zoom()));
    QTest::mouseClick(v->canvas(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quenby::softca::countSeals(file.string()) == before + 1; }, 15000))
        << file << " " << j_.lastMessage();
  }

 private:
  ProgramRun& j_;
  std::string ca_, sealTool_;
};

}  // namespace programtest
