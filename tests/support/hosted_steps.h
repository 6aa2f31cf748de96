#pragma once
// The simulator's hosted package carried through its steps as a supplier takes them, for the
// program-level tests: clicks and keys on the main window's named widgets and in the hosted
// quotation pages, nothing laid into the bid or data folder by code.
//
//   programtest::HostedSteps steps{run, folder, *run.program().hostedWorkspace()};
//   ASSERT_NO_FATAL_FAILURE(steps.importEveryUpload());
//   ASSERT_NO_FATAL_FAILURE(steps.markEveryReviewItem());
//   ASSERT_NO_FATAL_FAILURE(steps.typeTheQuotations());
//   ASSERT_NO_FATAL_FAILURE(steps.sealEveryListed());
#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gui/frame_holder.h"
#include "gui/frame_host.h"
#include "gui/hosted_workspace_page.h"
#include "gui/price_pages.h"
#include "gui/quotation_browser.h"
#include "gui/seal_pdf_view.h"
#include "gui/workspace_tree_view.h"
#include "platform/softca/pdf_sealer.h"
#include "support/program_fixture.h"
#include "workspace/price/quotation_bridge.h"

namespace programtest {

// The offer typed into both hosted quotation pages.
inline constexpr const char* kHostedOffer = "356000.00";

class HostedSteps {
 public:
  HostedSteps(ProgramRun& run, ProgramFolder& folder, quenby::HostedWorkspacePage& hosted)
      : j_(run), folder_(folder), hosted_(hosted) {}

  std::map<std::string, fs::path> sources;  // upload item id -> the user's file imported

  // Every item of the upload tree given its file: a PDF through "导入PDF", an attachment
  // through "附件上传", each chosen in the file dialog from the user's own folder.
  // withAttachment: the package lists its attachment (the simulator without --no-attachments).
  void importEveryUpload(bool withAttachment = true) {
    std::vector<quenby::TreeNode*> items;
    state().tvsaas.forEach([&](quenby::TreeNode& n) {
      if (n.request() && n.count() == 0 && !n.request()->actionType.empty()) items.push_back(&n);
    });
    ASSERT_EQ(items.size(), withAttachment ? 4u : 3u);  // 投标函, 技术方案, 营业执照 (, 业绩证明材料)
    int pages = 1;
    for (quenby::TreeNode* n : items) {
      ASSERT_NO_FATAL_FAILURE(choose(hosted_.uploadTree(), n));
      auto* pdfButton = j_.child<QPushButton>("saasinpdf");
      const std::string id = n->request()->requestId;
      if (pdfButton->isVisible()) {
        sources[id] = folder_.userPdf(n->text() + ".pdf", ++pages);
        j_.ui.files.push_back(sources[id]);
        ASSERT_NO_FATAL_FAILURE(clickButton("saasinpdf"));
      } else {
        sources[id] = folder_.outside / (n->text() + ".jpg");
        testutil::writeFile(sources[id], "\xFF\xD8\xFF\xE0 a scanned contract");
        j_.ui.files.push_back(sources[id]);
        ASSERT_NO_FATAL_FAILURE(clickButton("affixup"));
      }
      EXPECT_TRUE(j_.ui.files.empty()) << n->text();
      EXPECT_EQ(j_.messages(), std::vector<std::string>{}) << n->text();
      EXPECT_EQ(n->state(), 10) << n->text();
      EXPECT_EQ(fs::path(n->request()->bookMark).parent_path(), j_.package().bidFolder()) << n->text();
    }
  }

  // "响应", then every review item mapped to a volume picked in the list and its pages marked
  // from a start on the first page to an end on the second.
  void markEveryReviewItem() {
    ASSERT_NO_FATAL_FAILURE(j_.press("btnSaasydxy"));
    EXPECT_EQ(j_.messages(), std::vector<std::string>{});
    ASSERT_EQ(j_.window().pageControl()->currentIndex(), 2);
    // Review items and the volume each is found in.
    const std::map<std::string, std::string> volumeOf = {{"3002", "投标函"}, {"3003", "投标函"}, {"3101", "技术方案"}};
    std::vector<quenby::TreeNode*> items;
    state().tvpsx.forEach([&](quenby::TreeNode& n) {
      if (n.request() && n.count() == 0 && n.request()->actionType == "3") items.push_back(&n);
    });
    ASSERT_EQ(items.size(), volumeOf.size());
    for (quenby::TreeNode* n : items) ASSERT_NO_FATAL_FAILURE(markItem(n, volumeOf.at(n->request()->requestId)));
  }

  // The review item's row clicked, its volume picked in the list unless a sibling's mapping
  // took it along, its pages marked from a start on the first page to an end on the second.
  void markItem(quenby::TreeNode* n, const std::string& volume) {
    ASSERT_NE(n, nullptr);
    const std::string id = n->request()->requestId;
    auto* fcpdf = j_.child<QComboBox>("fcpdf");
    ASSERT_NO_FATAL_FAILURE(choose(hosted_.reviewTree(), n));
    if (n->request()->fcrequestId.empty()) {
      ASSERT_NO_FATAL_FAILURE(pickVolume(fcpdf, volume));
    }
    EXPECT_EQ(str(fcpdf->currentText()), volume) << id;
    quenby::SealPdfView* view = frameView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pageCount() > 1; }, 10000)) << id;
    // The view may still be where the last item's marks ended: back to the first page.
    while (view->CurrentPage() > 1) ASSERT_NO_FATAL_FAILURE(ProgramRun::pressToolIn(view, "上一页"));
    ASSERT_NO_FATAL_FAILURE(clickButton("BitBtn4"));
    ASSERT_NO_FATAL_FAILURE(ProgramRun::pressToolIn(view, "下一页"));
    ASSERT_NO_FATAL_FAILURE(clickButton("BitBtn5"));
    EXPECT_EQ(j_.messages(), std::vector<std::string>{}) << id;
    EXPECT_EQ(n->state(), 1) << id;
  }

  // The offer typed into both quotation pages and saved.
  void typeTheQuotations() {
    for (const char* table : {"开标一览表", "分项报价表"})
      ASSERT_NO_FATAL_FAILURE(typeTheQuotation(table, kHostedOffer));
  }

  // The hosted quotation page of the table: a click into its total field, the total typed, a
  // click on its "保存", all as mouse and key events on the page; the client makes the table's
  // price PDF under a preview node.
  void typeTheQuotation(const std::string& table, const std::string& total) {
    ASSERT_NO_FATAL_FAILURE(choose(hosted_.reviewTree(), byText(state().tvpsx, table)));
    quenby::QuotationBrowser& page = j_.window().pricePages().browser();
    auto js = [&](const std::string& expression) {
      return page.evaluate(quenby::EvalScriptFor(expression), std::chrono::milliseconds(5000)).text;
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return js("document.getElementById('save') ? document.title : ''") == table; }, 30000))
        << table;
    QWidget* keys = page.view()->focusProxy() ? page.view()->focusProxy() : page.view();
    ASSERT_TRUE(keys->isVisible());
    auto centre = [&](const char* id) {
      std::string at = js(
          std::string("(function(){var r=document.getElementById('") + id +
          "').getBoundingClientRect();return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()");
      size_t comma = at.find(',');
      return comma == std::string::npos ? QPoint()
                                        : QPoint(std::stoi(at.substr(0, comma)), std::stoi(at.substr(comma + 1)));
    };
    // A page just shown may not take input yet: the user clicks again until the caret is there.
    auto focused = [&] { return js("document.activeElement ? document.activeElement.id : ''") == "total"; };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QTest::mouseClick(keys, Qt::LeftButton, {}, centre("total"));
          return QTest::qWaitFor(focused, 1000);
        },
        10000));
    QTest::keyClicks(keys, QString::fromUtf8(total));
    ASSERT_TRUE(QTest::qWaitFor([&] { return js("document.getElementById('total').value") == total; }, 5000));
    QTest::mouseClick(keys, Qt::LeftButton, {}, centre("save"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return js("document.getElementById('msg').textContent") == "保存成功"; }, 20000))
        << js("document.getElementById('msg').textContent");
    quenby::TreeNode* preview = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          preview = byText(state().tvpsx, table + "预览");
          return preview && !preview->request()->bookMark.empty();
        },
        30000))
        << table << " " << j_.lastMessage();
    EXPECT_EQ(j_.messages(), std::vector<std::string>{});
  }

  // "盖章", then every document the seal tree lists as needing a seal: its row clicked, the
  // frame's "介质盖章", the PIN once a session, a click on the page. Those listed are the
  // volumes that ask for a seal and the two price tables.
  void sealEveryListed() {
    ASSERT_NO_FATAL_FAILURE(j_.press("btnSaasGZ"));
    EXPECT_EQ(j_.messages(), std::vector<std::string>{});
    std::vector<quenby::TreeNode*> listed;
    std::vector<std::string> texts;
    state().tvgz.forEach([&](quenby::TreeNode& n) {
      if (n.state() != 12) return;
      listed.push_back(&n);
      texts.push_back(n.text());
    });
    std::sort(texts.begin(), texts.end());
    ASSERT_EQ(texts, (std::vector<std::string>{"分项报价表盖章", "开标一览表盖章", "技术方案", "投标函"}));
    const size_t pinsBefore = j_.ui.pinsAsked;
    for (quenby::TreeNode* n : listed) ASSERT_NO_FATAL_FAILURE(sealItem(n));
    EXPECT_EQ(j_.ui.pinsAsked - pinsBefore, 1u);
  }

  // The seal tree's row clicked, the frame's "介质盖章", a click on the page: the document
  // carries the seal and the row shows it sealed.
  void sealItem(quenby::TreeNode* n) {
    ASSERT_NE(n, nullptr);
    ASSERT_NO_FATAL_FAILURE(choose(hosted_.sealTree(), n));
    quenby::SealPdfView* view = frameView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pageCount() > 0; }, 10000)) << n->text();
    ASSERT_NO_FATAL_FAILURE(ProgramRun::pressToolIn(view, "介质盖章"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->placing(); }, 10000)) << n->text() << " " << j_.lastMessage();
    QWidget* canvas = view->canvas();
    click(canvas, QPoint(canvas->width() / 2, canvas->height() / 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return n->state() == 13; }, 10000)) << n->text() << " " << j_.lastMessage();
    EXPECT_EQ(quenby::softca::countSeals(n->request()->bookMark), 1) << n->text();
    EXPECT_EQ(j_.messages(), std::vector<std::string>{}) << n->text();
  }

  // The volume list opened by a click, the volume reached with the arrow keys, taken with Enter.
  static void pickVolume(QComboBox* box, const std::string& volume) {
    ASSERT_TRUE(box->isVisible() && box->isEnabled());
    click(box);
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 5000));
    for (int i = 0; i < box->count() && str(list->currentIndex().data().toString()) != volume; ++i)
      QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(str(list->currentIndex().data().toString()), volume);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 5000));
  }

  // The document view of the hosted package's frame.
  quenby::SealPdfView* frameView() {
    quenby::FrameHost* kt = hosted_.frames().kt();
    return kt ? kt->view() : nullptr;
  }
  void clickButton(const char* name) {
    auto* b = j_.child<QPushButton>(name);
    ASSERT_TRUE(b && b->isVisible() && b->isEnabled()) << name;
    click(b);
  }

 private:
  quenby::MainWindowState& state() { return j_.state(); }

  ProgramRun& j_;
  ProgramFolder& folder_;
  quenby::HostedWorkspacePage& hosted_;
};

}  // namespace programtest
