// Printing a deviation page after the page server stored it: the seal node found or added in
// the classic outline, its document cleared, the messages, the print and the outline save.
#include "workspace/pageserver/page_server_deviation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/saved_outline.h"
#include "support/testutil.h"
#include "workspace/classic/classic_outline.h"

namespace fs = std::filesystem;
using namespace quenby;
using classictest::SavedOutline;
using ::testing::ElementsAre;

namespace {

struct FakeView : IDeviationPrintView {
  bool encrypted = false;
  bool printWorks = true;
  std::vector<std::string> steps;
  bool projectEncrypted() override { return encrypted; }
  void showMessage(const std::string& text) override { steps.push_back("message:" + text); }
  bool printPageToPdf(const fs::path& file) override {
    steps.push_back("print:" + file.filename().string());
    return printWorks;
  }
};

class DeviationPrint : public ::testing::Test {
 protected:
  testutil::TempDir bid, data;
  OpenPackage package;
  MainWindowState w{package};
  FakeView view;
  TreeNode* part = nullptr;
  TreeNode* tech = nullptr;
  TreeNode* other = nullptr;

  void SetUp() override {
    package.setIdentity("", "SUP1-PKG1", data.path());
    part = AddOutlineNode(w.tv, "98", "偏离表", "", 0, "", "0", "", nullptr, "偏离表部分", "0");
    tech = AddOutlineNode(w.tv, "9800", "技术偏离表", "", 0, "http://x/td", "1", "td", part, "技术偏离表", "0");
    other = AddOutlineNode(w.tv, "9801", "商务偏离表", "", 0, "http://x/bd", "0", "bd", part, "商务偏离表", "0");
    w.tv.select(tech);
  }
  void print(std::string_view kind) { PrintDeviationPdf(w, view, kind, bid.path()); }
  bool outlineSaved() const { return fs::exists(package.workingFile(WorkingFile::Tree)); }
};

TEST_F(DeviationPrint, FirstPrintAddsTheSealNodeUnderTheDeviationPart) {
  print("tdpdf");
  EXPECT_THAT(view.steps, ElementsAre("print:techDeviation.pdf"));
  EXPECT_EQ(tech->imageIndex(), 17);
  EXPECT_EQ(tech->selectedIndex(), 17);
  EXPECT_EQ(part->imageIndex(), 15);
  EXPECT_EQ(part->selectedIndex(), 15);
  ASSERT_EQ(part->count(), 3);
  TreeNode* seal = part->child(2);
  EXPECT_EQ(seal->text(), "技术偏离表盖章");
  EXPECT_EQ(seal->state(), 6);
  EXPECT_EQ(seal->imageIndex(), 6);
  const TRequest& r = *seal->request();
  EXPECT_EQ(r.requestId, "980000");
  EXPECT_EQ(r.requestName, "技术偏离表盖章");
  EXPECT_EQ(r.requestTitle, "技术偏离表盖章");
  EXPECT_EQ(r.scoreRange, "0");
  EXPECT_EQ(r.sealNeed, "1");
  EXPECT_EQ(r.actionType, "td");
  EXPECT_EQ(r.bookMark, "");

  SavedOutline saved(package);
  TreeNode* savedSeal = saved.node("980000");
  ASSERT_NE(savedSeal, nullptr);
  ASSERT_NE(saved.node("9800"), nullptr);
  EXPECT_EQ(savedSeal->parent(), saved.node("98"));
  EXPECT_EQ(savedSeal->text(), "技术偏离表盖章");
  EXPECT_EQ(savedSeal->state(), 6);
  EXPECT_EQ(saved.node("9800")->state(), 17);
  EXPECT_EQ(saved.node("98")->state(), 15);
}

TEST_F(DeviationPrint, ReprintKeepsTheSealNodeAndClearsItsDocument) {
  w.tv.select(other);
  print("bdpdf");
  TreeNode* seal = part->child(2);
  seal->request()->bookMark = (bid / "bidDeviation.pdf").string();
  testutil::writeFile(bid / "bidDeviation.pdf", "%PDF-1.4");
  other->setState(16);
  view.steps.clear();
  fs::remove(package.workingFile(WorkingFile::Tree));

  print("bdpdf");
  EXPECT_EQ(part->count(), 3);
  EXPECT_EQ(seal->request()->bookMark, "");
  EXPECT_EQ(other->state(), 16);  // a found seal node leaves the item's image alone
  EXPECT_THAT(view.steps, ElementsAre("message:" + std::string(kDeviationRegenerateMessage), "print:bidDeviation.pdf"));
  SavedOutline saved(package);
  ASSERT_NE(saved.node("980100"), nullptr);
  ASSERT_NE(saved.node("98"), nullptr);
  EXPECT_EQ(saved.node("980100")->request()->bookMark, "");
  EXPECT_EQ(saved.node("98")->count(), 3);
}

TEST_F(DeviationPrint, RefusalsAndFailures) {
  view.encrypted = true;
  print("tdpdf");
  EXPECT_THAT(view.steps, ElementsAre("message:" + std::string(kDeviationEncryptedMessage)));
  EXPECT_EQ(part->count(), 2);
  EXPECT_FALSE(outlineSaved());

  view = FakeView{};
  print("xpdf");  // not a deviation table
  w.tv.select(nullptr);
  print("tdpdf");  // no item chosen
  EXPECT_TRUE(view.steps.empty());
  EXPECT_EQ(part->count(), 2);
  EXPECT_FALSE(outlineSaved());

  w.tv.select(tech);
  view.printWorks = false;
  print("tdpdf");
  EXPECT_THAT(view.steps,
              ElementsAre("print:techDeviation.pdf", "message:" + std::string(kDeviationPrintFailedMessage)));
  // The outline still records the seal node.
  EXPECT_NE(SavedOutline(package).node("980000"), nullptr);
}

}  // namespace
