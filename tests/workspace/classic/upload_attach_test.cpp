// The attachment upload window without a window: exactly the review items that need an
// attachment, under their parts; nothing from the deviation and price parts or the price-table
// PDFs; a missing or malformed outline file gives one message and opens nothing.
#include <gtest/gtest.h>

#include "core/damaged_file.h"
#include "support/scripted_ui.h"
#include "support/testutil.h"
#include "workspace/classic/upload_attach_controller.h"
#include "workspace/package/preview_fixture.h"

using namespace quenby;
using namespace previewtest;
namespace fs = std::filesystem;

namespace {

using FakeUi = testsupport::ScriptedUi;

struct FakeView : IUploadAttachView {
  int enabled = -1;
  void setUploadAreaEnabled(bool on) override { enabled = on; }
};

// The tree as indented lines "text(requestId)".
std::string shape(const TreeModel& t) {
  std::string out;
  for (TreeNode* n = t.first(); n; n = t.next(n))
    out += std::string(static_cast<size_t>(n->level()) * 2, ' ') + n->text() + "(" + n->request()->requestId + ")\n";
  return out;
}

class AttachTest : public ::testing::Test {
 protected:
  void SetUp() override { openPackage(package, dir.path(), "S1-P1"); }
  testutil::TempDir dir;
  FakeUi ui;
  FakeView view;
  OpenPackage package;
  UploadAttachController ctl{view, ui, package};
};

TEST_F(AttachTest, ListsExactlyTheItemsThatNeedAnAttachment) {
  TreeModel t;
  buildClassicOutline(t, {"/b/a.pdf", "/b/b.pdf"}, "/b/tech.pdf", "/b/fx.pdf");
  saveClassic(dir / "data/S1-P1.tree", t);
  ASSERT_TRUE(ctl.FormShow());
  EXPECT_TRUE(ui.texts().empty());
  EXPECT_EQ(shape(ctl.tree()),
            "商务部分(1)\n"
            "  资质(1001)\n"
            "技术部分(2)\n"
            "  方案(2001)\n"
            "    细节(20011)\n");
  const TRequest& r = *ctl.tree().top(0)->child(0)->request();
  EXPECT_EQ(r.needAttach, 1);
  EXPECT_EQ(r.attachType, "营业执照");
  EXPECT_EQ(r.bookMark, "3*5*");
  EXPECT_EQ(view.enabled, 0);

  // Selecting a part disables the upload area, one of its items enables it.
  ctl.tvChange(ctl.tree().top(0));
  EXPECT_EQ(view.enabled, 0);
  ctl.tvChange(ctl.tree().top(0)->child(0));
  EXPECT_EQ(view.enabled, 1);
  ctl.tvChange(nullptr);
  EXPECT_EQ(view.enabled, 1);
}

TEST_F(AttachTest, ZeroMissingOrUnreadableNeedsGiveAnEmptyTree) {
  // A top-level value is not looked at; below it a missing or non-numeric value counts as 0.
  testutil::writeFile(
      dir / "data/S1-P1.tree",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<tree2xml state=\"1\" needAttachMent=\"1\">"
      "<item requestName=\"甲\" requestId=\"1\" imageIndex=\"2\" selectedIndex=\"2\" needAttachment=\"1\">"
      "<item requestName=\"a\" requestId=\"11\" imageIndex=\"0\" selectedIndex=\"0\"/>"
      "<item requestName=\"b\" requestId=\"12\" imageIndex=\"0\" selectedIndex=\"0\" needAttachment=\"yes\"/>"
      "<item requestName=\"c\" requestId=\"13\" imageIndex=\"0\" selectedIndex=\"0\" needAttachment=\"0\">"
      "<item requestName=\"d\" requestId=\"131\" imageIndex=\"0\" selectedIndex=\"0\" needAttachment=\"1\"/>"
      "</item></item>"
      "<item requestName=\"报价部分\" requestId=\"99\" imageIndex=\"4\" selectedIndex=\"4\">"
      "<item requestName=\"x\" requestId=\"991\" imageIndex=\"0\" selectedIndex=\"0\" needAttachment=\"1\"/>"
      "</item>"
      "<item requestName=\"偏离\" requestId=\"98\" imageIndex=\"14\" selectedIndex=\"14\">"
      "<item requestName=\"y\" requestId=\"9800\" imageIndex=\"16\" selectedIndex=\"16\" needAttachment=\"1\"/>"
      "</item></tree2xml>");
  ASSERT_TRUE(ctl.FormShow());
  EXPECT_TRUE(ctl.tree().empty());
  EXPECT_TRUE(ui.texts().empty());
}

TEST_F(AttachTest, MissingMalformedOrEmptyTreeFile) {
  EXPECT_FALSE(ctl.FormShow());
  ASSERT_EQ(ui.texts().size(), 1u);
  EXPECT_NE(ui.texts()[0].find("S1-P1.tree"), std::string::npos);

  ui.asked.clear();
  testutil::writeFile(dir / "data/S1-P1.tree", "<tree2xml state=\"1\"><item requestName=\"a\"/></tree2xml>");
  EXPECT_FALSE(ctl.FormShow());
  EXPECT_EQ(ui.texts().size(), 1u);
  EXPECT_TRUE(ctl.tree().empty());
}

// A damaged outline file is kept aside and written again from the workspace's outline, which
// the window then lists; without one the window opens nothing.
TEST_F(AttachTest, ADamagedOutlineIsKeptAsideAndWrittenAgainFromTheOpenOutline) {
  TreeModel outline;
  buildClassicOutline(outline, {"/b/a.pdf", "/b/b.pdf"}, "/b/tech.pdf", "/b/fx.pdf");
  const fs::path file = dir / "data/S1-P1.tree";
  for (bool workspaceHoldsIt : {false, true}) {
    SCOPED_TRACE(workspaceHoldsIt);
    ui.asked.clear();
    testutil::writeFile(file, "");
    FakeOpenTrees trees;
    trees.file = file;
    if (workspaceHoldsIt) trees.tree = &outline;
    UploadAttachController attach{view, ui, package, &trees};
    EXPECT_EQ(attach.FormShow(), workspaceHoldsIt);
    const fs::path aside = keptAside(file);
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(testutil::readFile(aside), "");
    EXPECT_EQ(ui.texts(),
              std::vector<std::string>{damagedFileMessage("标书目录文件", file, aside,
                                                          workspaceHoldsIt
                                                              ? "已按当前打开的项目重新写入该文件。"
                                                              : "当前没有可据以重新写入的目录，请重新打开该项目。")});
    EXPECT_EQ(attach.tree().topCount(), workspaceHoldsIt ? 2 : 0);
    fs::rename(aside, dir / "data/kept-before");
  }
}

}  // namespace
