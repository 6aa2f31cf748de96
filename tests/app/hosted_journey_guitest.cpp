// The simulator's hosted package carried by a new supplier from the login window to an
// encrypted bid, through the windows alone: the program built as main() builds it on a program
// folder set up as scripts/run.sh sets one up (the demo key store made by its script), the
// account typed into the login window, every upload item given a PDF or an attachment from the
// user's own folder, every review item mapped and marked, the quotation typed into the hosted
// pages, every listed document sealed by click, the encryption with its export window. The
// package is then opened with outside tools. In the same session a classic package opens on a
// clean workspace, and the hosted package is taken back, its encryption undone and run again.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "app/program.h"
#include "core/dm.h"
#include "core/http_sim.h"
#include "core/program_folder.h"
#include "core/startup.h"
#include "gui/encryption_panel.h"
#include "gui/hosted_workspace_page.h"
#include "gui/kt_frame_host.h"
#include "gui/login_window.h"
#include "gui/main_window.h"
#include "gui/price_pages.h"
#include "gui/quotation_browser.h"
#include "gui/seal_pdf_view.h"
#include "gui/signing_frames.h"
#include "gui/workspace_tree_view.h"
#include "platform/softca/pdf_sealer.h"
#include "platform/softca_fixtures.h"
#include "support/scripted_ui.h"
#include "support/sim_guides.h"
#include "support/testutil.h"
#include "workspace/encryption_fixture.h"
#include "workspace/quotation_bridge.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

constexpr const char* kHosted = "福建省政务云运维服务采购项目";
constexpr const char* kClassic = "福州市数据中心设备采购项目";
constexpr const char* kDemoPin = "123456";  // container "demo" of the demo key store
constexpr const char* kTotal = "356000.00";  // the offer typed into the quotation pages

std::string str(const QString& s) { return s.toUtf8().toStdString(); }
QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// A click as the user makes it: on a widget that is shown and enabled. The delay keeps two
// clicks at one place from making a double click.
void click(QWidget* w, QPoint at = {}) {
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->isVisible()) << str(w->objectName());
  ASSERT_TRUE(w->isEnabled()) << str(w->objectName());
  QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at,
                    QApplication::doubleClickInterval() + 50);
}

// Replaces a line edit's text by typing.
void typeInto(QLineEdit* e, const std::string& text) {
  ASSERT_NE(e, nullptr);
  click(e);
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(e, Qt::Key_Backspace);
  // ASCII as keys; anything else as the input method commits it.
  for (QChar c : q(text)) {
    if (c.unicode() < 0x80) {
      QTest::keyClicks(e, QString(c));
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(QString(c));
      QApplication::sendEvent(e, &commit);
    }
  }
  ASSERT_EQ(str(e->text()), text);
}

// The program folder as scripts/run.sh leaves build/dist before it starts the client: the
// last login and the address list at the simulator, the help address, a bid folder, and the
// demo key store made by its own script; the cloud signing service of the simulator.
void setUpLikeRunSh(const fs::path& dist, const fs::path& bids, const testsim::SimProcess& sim) {
  fs::create_symlink(fs::path(QUENBY_DIST_DIR) / "libFolioset.so", dist / "libFolioset.so");
  fs::create_directory_symlink(fs::path(QUENBY_DIST_DIR) / "web", dist / "web");
  const std::string address = sim.baseUrl();
  testutil::writeFile(dist / "Logininfo.ini", "demo\r\n" + address + "\r\n0\r\n");
  testutil::writeFile(dist / "ServicesUrl.json", "{\"servicesUrl\":\"" + address + "/services/QuenbyServices.json\"}\n");
  testutil::writeFile(dist / "HelpUrl.txt", sim.baseUrl("/__sim/help") + "\r\n");
  fs::create_directories(bids);
  testutil::writeFile(dist / "PathConfig.cfg", bids.string() + "\r\nfalse\r\nfalse\r\n");
  auto made = testutil::run("cd " + testutil::shellQuote(QUENBY_SOURCE_DIR) + " && bash scripts/make-demo-keystore.sh " +
                            testutil::shellQuote(dist.string()) + " 2>&1");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  setenv("QUENBY_SOFTCA_CLOUD", sim.baseUrl("/cloudsign").c_str(), 1);
}

class HostedJourney : public ::testing::Test {
 protected:
  testutil::TempDir dist, bidsRoot, mine, exportRoot, work, runtime;
  testsim::SimProcess sim;
  std::unique_ptr<Program> program;
  MainWindow* w = nullptr;
  HostedWorkspacePage* hosted = nullptr;
  testsupport::ScriptedUi ui;  // the answers to the program's message boxes and file dialogs
  std::unique_ptr<QtUi::Redirect> redirect;
  QTimer dialogs;              // answers the program's own windows (export folder) by their widgets
  fs::path exportTo;
  std::map<std::string, fs::path> sources;  // upload item id -> the user's file imported

  void SetUp() override {
    resetDM();
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));
    ASSERT_NO_FATAL_FAILURE(setUpLikeRunSh(dist.path(), bidsRoot / "demo-bids", sim));
    setProgramFolderOverride(dist.path());  // as QUENBY_PROGRAM_FOLDER does
    exportTo = exportRoot / "导出";
    fs::create_directories(exportTo);
    redirect = std::make_unique<QtUi::Redirect>(ui);
  }
  void TearDown() override {
    program.reset();
    redirect.reset();
    setProgramFolderOverride(std::nullopt);
    unsetenv("QUENBY_SOFTCA_CLOUD");
    resetDM();
  }

  // main()'s run: the start-up steps of the program's composition root in the program's order;
  // the user's hands come in once the login window and the main window are up.
  void runLikeMain() {
    static int argc = 1;
    static char name[] = "hosted_journey_guitest";
    static char* argv[] = {name, nullptr};
    program = buildProgram(argc, argv, ProgramOptions{dist.path()});
    StartupSteps steps = program->steps();
    auto createLogin = steps.createLoginWindow;
    steps.createLoginWindow = [this, createLogin] {
      createLogin();
      QTimer::singleShot(0, [this] { logIn(); });
    };
    auto runMain = steps.runMainWindow;
    steps.runMainWindow = [this, runMain] {
      startAnsweringWindows();
      QTimer::singleShot(0, [this] {
        w = program->mainWindow();
        hosted = program->hostedWorkspace();
        if (w && hosted && QTest::qWaitFor([&] { return w->isVisible(); }, 15000))
          journey();
        else
          ADD_FAILURE() << "the main window did not open";
        dialogs.stop();
        ui.answers.clear();
        if (w) w->close();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
      });
      runMain();
    };
    runProgram(steps, dist.path());
    EXPECT_TRUE(journeyRan) << "the login did not lead to the main window: " << testing::PrintToString(ui.texts());
  }

  void logIn() {
    LoginWindow* lw = program->loginWindow();
    ASSERT_NE(lw, nullptr);
    QTimer::singleShot(30000, lw, &QDialog::reject);  // never hangs
    auto* address = lw->findChild<QLineEdit*>("ServiceIp");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lw->isVisible() && !address->text().isEmpty(); }, 10000));
    EXPECT_EQ(str(address->text()), sim.baseUrl());
    ASSERT_NO_FATAL_FAILURE(typeInto(lw->findChild<QLineEdit*>("edtUserName"), "demo"));
    ASSERT_NO_FATAL_FAILURE(typeInto(lw->findChild<QLineEdit*>("edtPassword"), "demo123"));
    click(lw->findChild<QPushButton*>("Button2"));
  }

  // The export-folder window: the folder typed into its path field, then "确定".
  void startAnsweringWindows() {
    dialogs.setInterval(50);
    QObject::connect(&dialogs, &QTimer::timeout, [this] {
      for (QWidget* t : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(t);
        if (!d || !d->isVisible() || d->objectName() != "ExportBidForm") continue;
        dialogs.stop();  // the typing below runs events; no second answer meanwhile
        auto* path = d->findChild<QLineEdit*>("edtExportPath");
        typeInto(path, exportTo.string());
        QTest::keyClick(path, Qt::Key_Return);
        click(d->findChild<QPushButton*>("Button1"));
        dialogs.start();
        return;
      }
    });
    dialogs.start();
  }

  MainWindowState& state() { return w->state(); }
  std::vector<std::string> messages() {
    std::vector<std::string> out = ui.texts();
    ui.asked.clear();
    return out;
  }
  template <typename T>
  T* child(const char* name) {
    T* c = w->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // A click on the tool-bar button of the action.
  void press(const char* action) {
    QAction* a = child<QAction>(action);
    ASSERT_NE(a, nullptr);
    QWidget* button = nullptr;
    for (QToolBar* bar : w->findChildren<QToolBar*>())
      if (QWidget* b = bar->widgetForAction(a)) button = b;
    ASSERT_NE(button, nullptr) << action;
    click(button);
  }
  // A click on the node's row.
  void choose(WorkspaceTreeView* view, TreeNode* node) {
    ASSERT_NE(node, nullptr);
    QTreeWidgetItem* item = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (item = view->itemOf(node)) != nullptr; }, 5000)) << node->text();
    view->scrollToItem(item);
    click(view->viewport(), view->visualItemRect(item).center());
    ASSERT_EQ(node->model().selected(), node) << node->text();
  }
  void openProject(const char* project) {
    QTreeWidget* lv = w->projectList();
    QTreeWidgetItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (int i = 0; i < lv->topLevelItemCount(); ++i)
            if (str(lv->topLevelItem(i)->text(0)) == project) row = lv->topLevelItem(i);
          return row != nullptr;
        },
        10000))
        << project;
    lv->scrollToItem(row);
    QPoint at = lv->visualItemRect(row).center();
    click(lv->viewport(), at);
    QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
  }

  void journey();
  void importEveryUpload();
  void markEveryReviewItem();
  void typeTheQuotation(const std::string& table, const std::string& total);
  void pickVolume(QComboBox* box, const std::string& volume);
  void pressInFrame(const QString& caption);
  void sealEveryListed();
  void encryptToSuccess();
  void openWithOutsideTools();
  void classicOnACleanWorkspace();
  void undoAndEncryptAgain();
  bool runEnded();
  void chooseInContextMenu(QWidget* target, const std::string& entry);
  int opened = 0;
  bool journeyRan = false;

  SealPdfView* frameView() {
    KtFrameHost* kt = hosted->frames().kt();
    return kt ? kt->view() : nullptr;
  }
};

TEST_F(HostedJourney, FromTheLoginWindowToAnOpenedBidPackageAndAgain) { runLikeMain(); }

void HostedJourney::journey() {
  journeyRan = true;
  EXPECT_EQ(messages(), std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(openProject(kHosted));
  ASSERT_EQ(w->pageControl()->currentIndex(), 1) << testing::PrintToString(ui.texts());
  ASSERT_EQ(messages(), std::vector<std::string>{simguide::shownFor(kHosted)});
  ASSERT_NO_FATAL_FAILURE(importEveryUpload());
  ASSERT_NO_FATAL_FAILURE(markEveryReviewItem());
  ASSERT_NO_FATAL_FAILURE(sealEveryListed());
  ASSERT_NO_FATAL_FAILURE(encryptToSuccess());
  ASSERT_NO_FATAL_FAILURE(openWithOutsideTools());
  ASSERT_NO_FATAL_FAILURE(classicOnACleanWorkspace());
  ASSERT_NO_FATAL_FAILURE(undoAndEncryptAgain());
}

// Every item of the upload tree given its file: a PDF through "导入PDF", an attachment through
// "附件上传", each chosen in the file dialog from the user's own folder.
void HostedJourney::importEveryUpload() {
  std::vector<TreeNode*> items;
  state().tvsaas.forEach([&](TreeNode& n) {
    if (n.request() && n.count() == 0 && !n.request()->actionType.empty()) items.push_back(&n);
  });
  ASSERT_FALSE(items.empty());
  int pages = 1;
  for (TreeNode* n : items) {
    ASSERT_NO_FATAL_FAILURE(choose(hosted->uploadTree(), n));
    auto* pdfButton = child<QPushButton>("saasinpdf");
    auto* affixButton = child<QPushButton>("affixup");
    const std::string id = n->request()->requestId;
    if (pdfButton->isVisible()) {
      fs::path file = mine / (n->text() + ".pdf");
      softca_fixtures::writePdf(file, ++pages);
      sources[id] = file;
      ui.files.push_back(file);
      click(pdfButton);
    } else if (affixButton->isVisible()) {
      fs::path file = mine / (n->text() + ".jpg");
      testutil::writeFile(file, "\xFF\xD8\xFF\xE0 a scanned contract");
      sources[id] = file;
      ui.files.push_back(file);
      click(affixButton);
    } else {
      FAIL() << "no import button for " << n->text();
    }
    EXPECT_TRUE(ui.files.empty()) << n->text();
    EXPECT_EQ(messages(), std::vector<std::string>{}) << n->text();
    EXPECT_FALSE(n->request()->bookMark.empty()) << n->text();
  }
}

// "响应", then every review item mapped to a volume picked in the list and its pages marked
// from a start on the first page to an end on the second.
void HostedJourney::markEveryReviewItem() {
  press("btnSaasydxy");
  EXPECT_EQ(messages(), std::vector<std::string>{});
  ASSERT_EQ(w->pageControl()->currentIndex(), 2);
  auto* fcpdf = child<QComboBox>("fcpdf");
  // Review items and the volume each is found in.
  const std::map<std::string, std::string> volumeOf = {{"3002", "投标函"}, {"3003", "投标函"}, {"3101", "技术方案"}};
  std::vector<TreeNode*> items;
  state().tvpsx.forEach([&](TreeNode& n) {
    if (n.request() && n.count() == 0 && n.request()->actionType == "3") items.push_back(&n);
  });
  ASSERT_EQ(items.size(), volumeOf.size());
  for (TreeNode* n : items) {
    const std::string id = n->request()->requestId;
    ASSERT_NO_FATAL_FAILURE(choose(hosted->reviewTree(), n));
    if (n->request()->fcrequestId.empty()) {  // a sibling's mapping may have taken it along
      ASSERT_NO_FATAL_FAILURE(pickVolume(fcpdf, volumeOf.at(id)));
    }
    EXPECT_EQ(str(fcpdf->currentText()), volumeOf.at(id)) << id;
    SealPdfView* view = frameView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pageCount() > 1; }, 10000)) << id;
    // The view may still be where the last item's marks ended: back to the first page.
    while (view->CurrentPage() > 1) ASSERT_NO_FATAL_FAILURE(pressInFrame("上一页"));
    ASSERT_NO_FATAL_FAILURE(click(child<QPushButton>("BitBtn4")));
    ASSERT_NO_FATAL_FAILURE(pressInFrame("下一页"));
    ASSERT_NO_FATAL_FAILURE(click(child<QPushButton>("BitBtn5")));
    EXPECT_EQ(messages(), std::vector<std::string>{}) << id;
    EXPECT_EQ(n->state(), 1) << id;
  }
  for (const char* table : {"开标一览表", "分项报价表"}) ASSERT_NO_FATAL_FAILURE(typeTheQuotation(table, kTotal));
}

// The volume list opened by a click, the volume reached with the arrow keys, taken with Enter.
void HostedJourney::pickVolume(QComboBox* box, const std::string& volume) {
  ASSERT_NO_FATAL_FAILURE(click(box));
  QAbstractItemView* list = box->view();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 5000));
  for (int i = 0; i < box->count() && str(list->currentIndex().data().toString()) != volume; ++i)
    QTest::keyClick(list, Qt::Key_Down);
  ASSERT_EQ(str(list->currentIndex().data().toString()), volume);
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 5000));
}

// A click on a tool button of the frame's document view (the seal tools show once the frame
// has laid them out).
void HostedJourney::pressInFrame(const QString& caption) {
  SealPdfView* view = frameView();
  ASSERT_NE(view, nullptr);
  for (QToolBar* bar : view->findChildren<QToolBar*>())
    for (QAction* a : bar->actions()) {
      if (a->text() != caption && a->data().toString() != caption) continue;
      QWidget* button = bar->widgetForAction(a);
      ASSERT_NE(button, nullptr);
      ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible(); }, 5000)) << str(caption);
      return click(button);
    }
  FAIL() << "no tool " << str(caption);
}

// The hosted quotation page of the table: the total typed into its field, its "保存" clicked,
// both with the mouse and the keyboard on the page; the client makes the table's price PDF.
void HostedJourney::typeTheQuotation(const std::string& table, const std::string& total) {
  TreeNode* node = nullptr;
  state().tvpsx.forEach([&](TreeNode& n) {
    if (n.text() == table) node = &n;
  });
  ASSERT_NO_FATAL_FAILURE(choose(hosted->reviewTree(), node));
  QuotationBrowser& page = w->pricePages().browser();
  auto js = [&](const std::string& expression) {
    return page.evaluate(EvalScriptFor(expression), std::chrono::milliseconds(5000)).text;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return js("document.getElementById('save') ? document.title : ''") == table; }, 30000))
      << table;
  QWidget* keys = page.view()->focusProxy() ? page.view()->focusProxy() : page.view();
  auto centre = [&](const char* id) {
    std::string at = js(std::string("(function(){var r=document.getElementById('") + id +
                        "').getBoundingClientRect();return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()");
    size_t comma = at.find(',');
    return QPoint(std::stoi(at.substr(0, comma)), std::stoi(at.substr(comma + 1)));
  };
  ASSERT_TRUE(keys->isVisible());
  QTest::mouseClick(keys, Qt::LeftButton, {}, centre("total"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return js("document.activeElement ? document.activeElement.id : ''") == "total"; }, 5000));
  QTest::keyClicks(keys, q(total));
  ASSERT_TRUE(QTest::qWaitFor([&] { return js("document.getElementById('total').value") == total; }, 5000));
  QTest::mouseClick(keys, Qt::LeftButton, {}, centre("save"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return js("document.getElementById('msg').textContent") == "保存成功"; }, 20000))
      << js("document.getElementById('msg').textContent");
  TreeNode* preview = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        state().tvpsx.forEach([&](TreeNode& n) {
          if (n.text() == table + "预览") preview = &n;
        });
        return preview && !preview->request()->bookMark.empty();
      },
      30000))
      << table << " " << testing::PrintToString(messages());
  EXPECT_EQ(messages(), std::vector<std::string>{});
}

// "盖章", then every document the seal tree lists as needing a seal: its row clicked, the
// frame's seal tool, the PIN, a click on the page.
void HostedJourney::sealEveryListed() {
  press("btnSaasGZ");
  EXPECT_EQ(messages(), std::vector<std::string>{});
  std::vector<TreeNode*> listed;
  state().tvgz.forEach([&](TreeNode& n) {
    if (n.state() == 12) listed.push_back(&n);
  });
  ASSERT_EQ(listed.size(), 4u);  // 投标函, 技术方案 and the two price tables
  // The key's PIN once, at the first seal of the session.
  ui.textAnswers.assign(2, std::string(kDemoPin));
  int pins = 0;
  for (TreeNode* n : listed) {
    ASSERT_NO_FATAL_FAILURE(choose(hosted->sealTree(), n));
    SealPdfView* view = frameView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pageCount() > 0; }, 10000)) << n->text();
    ASSERT_NO_FATAL_FAILURE(pressInFrame("4"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->placing(); }, 10000)) << n->text() << testing::PrintToString(messages());
    QWidget* canvas = view->canvas();
    click(canvas, QPoint(canvas->width() / 2, canvas->height() / 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return n->state() == 13; }, 10000)) << n->text() << testing::PrintToString(messages());
    EXPECT_EQ(softca::countSeals(n->request()->bookMark), 1) << n->text();
    for (const auto& a : ui.asked)
      if (a.kind == "askText") {
        EXPECT_EQ(a.text, "请输入证书“演示供应商有限公司”的PIN码：");
        ++pins;
      }
    EXPECT_EQ(messages(), std::vector<std::string>{}) << n->text();
  }
  EXPECT_EQ(pins, 1);
  ui.textAnswers.clear();
}

// A right click on the widget, then a click on the menu entry.
void HostedJourney::chooseInContextMenu(QWidget* target, const std::string& entry) {
  bool chosen = false;
  QTimer menuWatch;
  menuWatch.setInterval(20);
  QObject::connect(&menuWatch, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    for (QAction* a : menu->actions())
      if (str(a->text()) == entry) {
        menuWatch.stop();
        chosen = true;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        return;
      }
  });
  menuWatch.start();
  QPoint at = target->rect().center();
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
  QApplication::sendEvent(target, &rightClick);
  menuWatch.stop();
  ASSERT_TRUE(chosen) << entry;
}

// The run's end as the window shows it: the worker stopped, the tool bars and tabs given back.
bool HostedJourney::runEnded() {
  return !program->encryption()->controller().running() && child<QToolBar>("ToolBar2")->isEnabled() &&
         w->pageControl()->isEnabled();
}

// "标书加密", the panel's "加密"; the questions answered yes, the PIN given, the export window
// answered by its widgets; the run goes to the server's success message.
void HostedJourney::encryptToSuccess() {
  press("fcShapeBtn9");
  ASSERT_TRUE(child<QWidget>("pnlJM_Saas")->isVisible());
  EXPECT_EQ(str(child<QLabel>("Label6")->text()), "未加密");
  ui.textAnswers.assign(4, std::string(kDemoPin));
  ASSERT_NO_FATAL_FAILURE(click(child<QPushButton>("JMNEW")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return runEnded(); }, 60000));
  EXPECT_EQ(std::count_if(ui.asked.begin(), ui.asked.end(), [](const auto& a) { return a.kind == "askText"; }), 1);
  std::vector<std::string> seen = messages();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "请确定投标文件是否已盖章。选择“确定”则加密，选择“取消”则不加密！");
  ASSERT_EQ(seen.back(), "投标文件加密成功！") << testing::PrintToString(seen);
  ui.textAnswers.clear();
  EXPECT_EQ(str(child<QLabel>("Label6")->text()), "已加密");
  EXPECT_TRUE(child<QWidget>("imgEncrypt")->isVisible());
  EXPECT_TRUE(child<QPushButton>("CXJMNEW")->isVisible());
}

// The package as the bid opening opens it, with outside tools only and the holder's key taken
// out of the demo store by openssl: every document of the seal tree in it, byte for byte the
// sealed file in the bid folder, or the user's own file where nothing was sealed.
void HostedJourney::openWithOutsideTools() {
  std::vector<fs::path> packages;
  for (const auto& e : fs::recursive_directory_iterator(exportTo))
    if (e.path().extension() == ".标书") packages.push_back(e.path());
  ASSERT_EQ(packages.size(), 1u);
  const std::string path = packages[0].string();
  const fs::path backup = path.substr(0, path.size() - std::string(".标书").size()) + ".备用标书";
  const fs::path pem = work / "demo.key.pem";
  auto key = testutil::run("openssl pkcs12 -in " + testutil::shellQuote((dist / "demo-keys" / "demo.p12").string()) +
                           " -nocerts -nodes -passin pass:" + kDemoPin + " -out " + testutil::shellQuote(pem.string()) + " 2>&1");
  ASSERT_EQ(key.exitCode, 0) << key.output;
  const fs::path out = work / ("opened-" + std::to_string(++opened));
  auto r = encfix::openLikeTheBidOpening(path, backup, out, true, pem);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_NE(r.output.find("OK"), std::string::npos) << r.output;

  std::map<std::string, fs::path> inPackage;  // file name -> where the opening put it
  for (const auto& e : fs::recursive_directory_iterator(out / "docs"))
    if (e.is_regular_file()) inPackage[e.path().filename().string()] = e.path();
  size_t documents = 0;
  state().tvgz.forEach([&](TreeNode& n) {
    if (!n.request() || n.count() != 0 || n.request()->bookMark.empty()) return;
    const fs::path kept = n.request()->bookMark;
    if (kept.extension() != ".pdf" && kept.extension() != ".jpg") return;
    ++documents;
    auto found = inPackage.find(kept.filename().string());
    ASSERT_NE(found, inPackage.end()) << n.text() << " " << r.output;
    const std::string bytes = testutil::readFile(found->second);
    if (n.state() == 13) {
      EXPECT_EQ(bytes, testutil::readFile(kept)) << n.text();
      EXPECT_EQ(softca::countSeals(found->second), 1) << n.text();
    } else {
      auto source = sources.find(n.request()->requestId);
      ASSERT_NE(source, sources.end()) << n.text();
      EXPECT_EQ(bytes, testutil::readFile(source->second)) << n.text();
    }
  });
  EXPECT_EQ(documents, sources.size() + 2);  // the imported files and the two price tables
  EXPECT_EQ(inPackage.size(), documents) << r.output;

  // The quotation as typed, the price tables' recorded hashes those of the sealed tables in the
  // package, and every review item's marks.
  auto data = testutil::run("/usr/bin/python3 - " + testutil::shellQuote(out.string()) + " <<'PY'\n"
                            "import hashlib, json, sys\n"
                            "out = sys.argv[1]\n"
                            "def md5(p): return hashlib.md5(open(p, 'rb').read()).hexdigest()\n"
                            "def load(n): return json.loads(open(out + '/plain/' + n, 'rb').read().decode('gbk'))\n"
                            "price, offer, marks = load('price.txt'), load('offer.txt'), load('bookmark.ini')\n"
                            "print('total', price['offerSum'], offer[0]['supplierResponseData'][0]['total'])\n"
                            "print('hashes', price['PdfHash'][0]['price_fxbjb'] == md5(out + '/docs/bidOpen/price_fxbjb.pdf'),\n"
                            "      offer[0]['PdfHash'][0]['price_tbylb'] == md5(out + '/docs/bidOpen/price_tbylb.pdf'))\n"
                            "for m in sorted(marks['bookmark'], key=lambda m: m['requestId']):\n"
                            "    print('marks', m['requestId'], m['fileId'], m['content'])\n"
                            "PY\n");
  ASSERT_EQ(data.exitCode, 0) << data.output;
  EXPECT_EQ(data.output, std::string("total ") + kTotal + " " + kTotal + "\n"
                         "hashes True True\n"
                         "marks 3002 2001 0,0.00,842.00*1,0.00,842.00*\n"
                         "marks 3003 2001 0,0.00,842.00*1,0.00,842.00*\n"
                         "marks 3101 2002 0,0.00,842.00*1,0.00,842.00*\n");
}

// Back to the list and into a classic package: nothing of the hosted package is left.
void HostedJourney::classicOnACleanWorkspace() {
  press("ToolButton4");
  ASSERT_EQ(w->pageControl()->currentIndex(), 0);
  ASSERT_NO_FATAL_FAILURE(openProject(kClassic));
  ASSERT_EQ(w->pageControl()->currentIndex(), 1) << testing::PrintToString(messages());
  EXPECT_EQ(messages().size(), 1u);  // the package's guide
  EXPECT_EQ(DM.requestMethod, "0");
  EXPECT_TRUE(child<QToolBar>("ToolBar1")->isVisible());
  EXPECT_FALSE(child<QToolBar>("ToolBar2")->isVisible());
  for (const char* hostedOnly : {"tvsaas", "tvgz", "saasinpdf", "saasdelpdf", "affixup", "affixdel", "pnlJM_Saas",
                                 "imgEncrypt", "BitBtn4", "BitBtn5", "lvPagespsx"})
    EXPECT_FALSE(child<QWidget>(hostedOnly)->isVisible()) << hostedOnly;
  EXPECT_TRUE(child<QLabel>("nodetext")->text().isEmpty());
  EXPECT_TRUE(child<QLabel>("affixname")->text().isEmpty());
  EXPECT_TRUE(child<QLabel>("LblBJCaption")->text().isEmpty());
  EXPECT_EQ(child<QTreeWidget>("lvPagespsx")->topLevelItemCount(), 0);
  EXPECT_EQ(hosted->frames().kt(), nullptr);
  EXPECT_EQ(hosted->frames().hrpt(), nullptr);
  // Only the classic package's frame in the document panel, showing nothing yet.
  auto views = child<QWidget>("PnlOCX")->findChildren<SealPdfView*>();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->pageCount(), 0);
  EXPECT_NE(w->signingFrames().host("HRPT"), nullptr);
  auto* tv = child<WorkspaceTreeView>("tv");
  ASSERT_TRUE(QTest::qWaitFor([&] { return tv->isVisible() && tv->topLevelItemCount() > 0; }, 5000));
}

// The hosted package once more: it opens encrypted; the undo, then a second run to success
// whose package opens again.
void HostedJourney::undoAndEncryptAgain() {
  press("btnPrjList");
  ASSERT_EQ(w->pageControl()->currentIndex(), 0);
  ASSERT_NO_FATAL_FAILURE(openProject(kHosted));
  ASSERT_EQ(w->pageControl()->currentIndex(), 1) << testing::PrintToString(messages());
  messages();
  // The encrypted mark's menu: "撤销加密".
  QWidget* mark = child<QWidget>("imgEncrypt");
  ASSERT_TRUE(mark->isVisible());
  ASSERT_NO_FATAL_FAILURE(chooseInContextMenu(mark, "撤销加密"));
  EXPECT_FALSE(mark->isVisible());
  EXPECT_EQ(messages(), std::vector<std::string>{});
  // Through the steps to the encryption panel again; every seal is still there.
  press("btnSaasydxy");
  press("btnSaasGZ");
  state().tvgz.forEach([&](TreeNode& n) { EXPECT_NE(n.state(), 12) << n.text(); });
  EXPECT_EQ(messages(), std::vector<std::string>{});
  messages();
  ASSERT_NO_FATAL_FAILURE(encryptToSuccess());
  ASSERT_NO_FATAL_FAILURE(openWithOutsideTools());
}

}  // namespace
