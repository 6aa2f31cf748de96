/*
 * Builds the program's main window in code: two tool bars for the classic and the hosted workflow,
 * a tab widget with the project list, the workspace and the marking page, and a status bar of
 * panels, a progress bar and an encrypted mark. A FrameHolder keeps the authorities' frames in
 * PnlOCX, which placeSigningHost moves between the workspace and marking panels. Action and widget
 * signals go through guarded to the attached ProjectListController, which drives the window back
 * through the IMainWindowView methods. Controls the controller may show, hide or enable are looked
 * up by MainControl in actions_ and widgets_. attach must run before the window shows, because
 * FormShow and every handler dereference controller_.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "common/logger.h"
#include "gui/help_page.h"
#include "gui/price_pages.h"
#include "gui/settings_window.h"
#include "gui/show_panel_modal.h"
#include "gui/slot_guard.h"
#include "gui/status_panels.h"
#include "gui/workspace_tree_view.h"
#include "workspace/package/package_identity.h"

namespace quenby {

namespace {

// Both overloads convert from a pointer and a size, not up to a terminating null, so a string_view
// that does not end in a null converts as it stands.
QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The display name set through the login window's setApplicationTitle when there is one, else the
// application name; it is used as the guide panel's title.
QString applicationTitle() {
  QString t = QGuiApplication::applicationDisplayName();
  return t.isEmpty() ? QCoreApplication::applicationName() : t;
}

// A header panel whose children are placed at fixed x positions (the attachment header).
QWidget* fixedPanel(const char* name, QWidget* parent) {
  // Only the height is fixed, at 34. Children are placed with move or setGeometry and no layout,
  // as layoutAttachmentHeader does.
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  w->setFixedHeight(34);
  return w;
}

}  // namespace

// Unlike the login window's guarded, this one never defers during a server wait: every handler
// runs at once through runGuarded.
template <typename F>
void MainWindow::guarded(F&& f) {
  runGuarded(ui_, std::forward<F>(f));
}

// The order matters. buildPages must come before the FrameHolder, which is made over PnlOCX. It
// must also come before PricePages, which the Pricesave and PriceSeal actions made by
// buildToolBars are wired to.
MainWindow::MainWindow(MainWindowState& state, ProgramPaths& paths, ICertificateAuthority* ca,
                       const ServerPolicy& policy, ISettingsWindows& settings, QWidget* parent)
    : QMainWindow(parent), ui_(this), paths_(paths), settings_(settings), state_(state) {
  setObjectName("MainFrm");
  QFont f(QString::fromUtf8("宋体"));
  f.setPixelSize(15);
  setFont(f);
  buildToolBars();
  buildPages();
  buildStatusBar();
  resize(1280, 800);
  // The resize gives the size the window returns to when it is no longer maximized.
  setWindowState(Qt::WindowMaximized);

  // The authorities' frames in PnlOCX, calling back into the window.
  seals_ = std::make_unique<SealCallbackRouter>();
  // seals_ is made first because its pointer goes into the host options as the frames' callback
  // target.
  frames_ = std::make_unique<FrameHolder>(PnlOCX, FrameHostOptions{.ca = ca,
                                                                   .mainFrm = seals_.get(),
                                                                   .package = &state_.package,
                                                                   .policy = &policy,
                                                                   .programFolder = paths_.programFolder});
  pricePages_ = new PricePages(this, state_, *this);
  // Both actions are found by object name. seal is fixed once per connection from that name:
  // "PriceSeal" gives true and PriceSealClick, "Pricesave" gives PricesaveClick.
  for (const char* name : {"Pricesave", "PriceSeal"}) {
    QAction* a = findChild<QAction*>(name);
    connect(a, &QAction::triggered, this, [this, seal = std::string(name) == "PriceSeal"] {
      guarded([this, seal] {
        if (seal)
          pricePages_->actions().PriceSealClick();
        else
          pricePages_->actions().PricesaveClick();
      });
    });
  }
  // The wait reports through this callback: an empty text clears the status bar's message, and any
  // other text is shown until the next report.
  wait_ = std::make_unique<ServerWaitQt>(this, [this](const QString& text) {
    if (text.isEmpty())
      statusBar()->clearMessage();
    else
      statusBar()->showMessage(text);
  });
  seals_->setPriceUi(pricePages_);
  // Its tool button stays hidden; the action is the price pages'.
  QAction* btnDevTool = addButton(ToolBar1, "btnDevTool", "开发者工具");
  btnDevTool->setVisible(false);
  // Triggering the hidden action triggers the price pages' developer tool action.
  connect(btnDevTool, &QAction::triggered, pricePages_->devToolAction(), &QAction::trigger);
}

void MainWindow::attach(ProjectListController& controller) {
  controller_ = &controller;
  // FormCreate runs at once; the log line follows even if it failed, since guarded does not let
  // the failure out.
  guarded([this] { controller_->FormCreate(); });
  common::programLog("info:主窗口已打开");
}

// The frames and the tree views go before the window's state they show.
MainWindow::~MainWindow() {
  // The frames are freed first because they hold pointers to state_.package, the policy and
  // seals_.
  frames_.reset();
  // Every WorkspaceTreeView among the descendants is deleted here, before QMainWindow's own child
  // teardown.
  qDeleteAll(findChildren<WorkspaceTreeView*>());
}

// isVisibleTo(this) gives the controller's setting even while the window itself is hidden or
// minimized.
bool MainWindow::encryptedMarkerShown() const { return widgets_.at(MainControl::imgEncrypt)->isVisibleTo(this); }

QAction* MainWindow::addButton(QToolBar* bar, const char* name, const char* caption) {
  QAction* a = bar->addAction(QString::fromUtf8(caption));
  a->setObjectName(name);
  return a;
}

void MainWindow::buildToolBars() {
  ToolBar1 = new QToolBar(QString::fromUtf8("标书应答"), this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar2 = new QToolBar(QString::fromUtf8("上传文件"), this);
  ToolBar2->setObjectName("ToolBar2");
  for (QToolBar* bar : {ToolBar1, ToolBar2}) {
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(Qt::TopToolBarArea, bar);
  }
  // ToolBar1 starts hidden; the controller shows one bar or the other through setControlVisible
  // with MainControl::ToolBar1 or ToolBar2.
  ToolBar1->setVisible(false);

  // Classic workflow. The workflow steps belong to the workspace modules; here only the shell's.
  QAction* btnPrjList = addButton(ToolBar1, "btnPrjList", "项目主页");
  addButton(ToolBar1, "btnBidMng", "标书应答");
  addButton(ToolBar1, "fcShapeBtn2", "标书盖章")->setVisible(false);
  addButton(ToolBar1, "Pricesave", "报价保存");
  addButton(ToolBar1, "PriceSeal", "报价盖章");
  // Only the actions entered in actions_ can be shown or enabled through setControlVisible and
  // setControlEnabled; the others keep the state set here.
  actions_[MainControl::btnUploadAttach] = addButton(ToolBar1, "btnUploadAttach", "上传附件");
  actions_[MainControl::btnPreview] = addButton(ToolBar1, "btnPreview", "标书预览");
  addButton(ToolBar1, "RightButton1", "标书加密");
  addButton(ToolBar1, "fcShapeBtn3", "标书上传")->setVisible(false);
  QAction* ToolButton6 = addButton(ToolBar1, "ToolButton6", "系统设置");
  QAction* btnHelp = addButton(ToolBar1, "btnHelp", "常见问题");
  QAction* ToolButton7 = addButton(ToolBar1, "ToolButton7", " 退出系统 ");
  actions_[MainControl::btnUploadAttach]->setVisible(false);
  actions_[MainControl::btnPreview]->setVisible(false);

  // Hosted workflow.
  QAction* ToolButton4 = addButton(ToolBar2, "ToolButton4", "项目主页");
  actions_[MainControl::btnSaasXY] = addButton(ToolBar2, "btnSaasXY", "上传文件");
  actions_[MainControl::btnSaasydxy] = addButton(ToolBar2, "btnSaasydxy", "响应");
  actions_[MainControl::btnSaasGZ] = addButton(ToolBar2, "btnSaasGZ", "盖章");
  actions_[MainControl::btnPreviewSaaS] = addButton(ToolBar2, "btnPreviewSaaS", "标书预览");
  actions_[MainControl::btnPreviewSaaS]->setVisible(false);
  actions_[MainControl::fcShapeBtn9] = addButton(ToolBar2, "fcShapeBtn9", "标书加密");
  QAction* ToolButton9 = addButton(ToolBar2, "ToolButton9", "系统设置");
  QAction* btnHelpSaas = addButton(ToolBar2, "btnHelpSaas", "常见问题");
  QAction* ToolButton11 = addButton(ToolBar2, "ToolButton11", " 退出系统 ");

  // btnPreviewClick gets 0 from the classic bar and 1 from the hosted bar.
  connect(actions_[MainControl::btnPreview], &QAction::triggered, this,
          [this] { guarded([this] { controller_->btnPreviewClick(0); }); });
  connect(actions_[MainControl::btnPreviewSaaS], &QAction::triggered, this,
          [this] { guarded([this] { controller_->btnPreviewClick(1); }); });
  connect(actions_[MainControl::btnUploadAttach], &QAction::triggered, this,
          [this] { guarded([this] { controller_->btnUploadAttachClick(); }); });
  // Each pair below is the same command on both bars, wired to the same handler.
  for (QAction* a : {btnPrjList, ToolButton4})
    connect(a, &QAction::triggered, this, [this] { guarded([this] { controller_->btnPrjListClick(); }); });
  for (QAction* a : {ToolButton6, ToolButton9})
    connect(a, &QAction::triggered, this, [this] { guarded([this] { controller_->ToolButton6Click(); }); });
  for (QAction* a : {btnHelp, btnHelpSaas})
    connect(a, &QAction::triggered, this, [this] { guarded([this] { openHelp(); }); });
  for (QAction* a : {ToolButton7, ToolButton11}) {
    // close() goes through closeEvent, so FormCloseQuery can still refuse.
    connect(a, &QAction::triggered, this, [this] { guarded([this] { close(); }); });
    // Leaving stays possible while the window waits for the server; closing gives the wait up.
    for (QToolBar* bar : {ToolBar1, ToolBar2})
      if (QWidget* button = bar->widgetForAction(a)) ServerWaitQt::allowWhileWaiting(button);
  }
}

void MainWindow::prepareFrameForPage(const Authority& ca) {
  // Only authorities whose traits seal reports are handled. The frame is created, then its
  // documents are closed, so the page starts with none open.
  if (!ca.traits().sealReports) return;
  frames_->create(ca);
  frames_->closeDocuments(ca);
}

void MainWindow::openHelp() { openHelpPage(paths_.programFolder, this); }

void MainWindow::buildPages() {
  pc = new QTabWidget(this);
  pc->setObjectName("pc");

  // 0: the project list.
  auto* TabSheet1 = new QWidget(pc);
  TabSheet1->setObjectName("TabSheet1");
  auto* listLayout = new QVBoxLayout(TabSheet1);
  auto* hint = new QLabel(QString::fromUtf8("请根据列表中的项目，点击“标书应答”或“上传文件”"), TabSheet1);
  listLayout->addWidget(hint);
  lv = new QTreeWidget(TabSheet1);
  lv->setObjectName("lv");
  lv->setRootIsDecorated(false);
  lv->setItemsExpandable(false);
  lv->setUniformRowHeights(true);
  lv->setSelectionMode(QAbstractItemView::SingleSelection);
  lv->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The column count, captions and widths all come from kProjectListColumns, one entry per column.
  lv->setColumnCount(static_cast<int>(kProjectListColumns.size()));
  QStringList headers;
  for (const auto& c : kProjectListColumns) headers << q(c.caption);
  lv->setHeaderLabels(headers);
  for (size_t i = 0; i < kProjectListColumns.size(); ++i)
    lv->setColumnWidth(static_cast<int>(i), kProjectListColumns[i].width);
  listLayout->addWidget(lv);
  pc->addTab(TabSheet1, QString::fromUtf8("项目主页"));

  connect(lv, &QTreeWidget::itemSelectionChanged, this, [this] {
    guarded([this] {
      QList<QTreeWidgetItem*> sel = lv->selectedItems();
      // No selection gives -1. Otherwise the index is the row's top-level position, which matches
      // the row order setProjectRows filled from the ProjectList.
      controller_->setSelectedIndex(sel.isEmpty() ? -1 : lv->indexOfTopLevelItem(sel.first()));
    });
  });
  connect(lv, &QTreeWidget::itemClicked, this, [this] { guarded([this] { controller_->lvClick(); }); });
  connect(lv, &QTreeWidget::itemDoubleClicked, this, [this] { guarded([this] { controller_->lvDblClick(); }); });

  // 1: the workspace. Trees on the left, the document, price and attachment pages on the
  // right; the workspace modules fill them.
  auto* tabPrjMng = new QWidget(pc);
  tabPrjMng->setObjectName("tabPrjMng");
  auto* wsLayout = new QHBoxLayout(tabPrjMng);
  auto* split = new QSplitter(Qt::Horizontal, tabPrjMng);
  nbTree = new QStackedWidget(split);
  nbTree->setObjectName("nbTree");
  // The three tree pages are reached by these names through showTreePage; the workspace modules
  // fill their layouts.
  for (const char* name : {"v5", "saas", "gz"}) {
    auto* page = new QWidget(nbTree);
    page->setObjectName(name);
    new QVBoxLayout(page);
    nbTree->addWidget(page);
    treePages_[name] = page;
  }
  auto* nb = new QStackedWidget(split);
  nb->setObjectName("nb");
  auto* doc = new QWidget(nb);
  doc->setObjectName("doc");
  auto* docLayout = new QVBoxLayout(doc);
  auto* pnlBj = fixedPanel("pnlBj", doc);
  auto* ButtonEllipse = new QToolButton(pnlBj);
  ButtonEllipse->setObjectName("ButtonEllipse");
  ButtonEllipse->setText("...");
  ButtonEllipse->setVisible(false);
  pnlAttachment = fixedPanel("pnlAttachment", doc);
  btnDownTemplete = new QPushButton(QString::fromUtf8("模板下载"), pnlAttachment);
  btnDownTemplete->setObjectName("btnDownTemplete");
  saasinpdf = new QPushButton(QString::fromUtf8("导入PDF"), pnlAttachment);
  saasinpdf->setObjectName("saasinpdf");
  saasdelpdf = new QPushButton(QString::fromUtf8("删除"), pnlAttachment);
  saasdelpdf->setObjectName("saasdelpdf");
  nodetext = new QLabel(pnlAttachment);
  nodetext->setObjectName("nodetext");
  nodetext->setTextFormat(Qt::PlainText);
  // x 310 lies just right of the third button, whose left edge is at 205 and whose width is 90, so
  // it ends at 295.
  nodetext->setGeometry(310, 6, 600, 22);
  for (QPushButton* b : {btnDownTemplete, saasinpdf, saasdelpdf}) b->setFixedSize(90, 26);
  workspaceDocPanel = new QWidget(doc);
  workspaceDocPanel->setObjectName("workspaceDocPanel");
  new QVBoxLayout(workspaceDocPanel);
  // PnlOCX starts in the workspace page's document panel; placeSigningHost moves it to the marking
  // page and back.
  PnlOCX = new QWidget(workspaceDocPanel);
  PnlOCX->setObjectName("PnlOCX");
  workspaceDocPanel->layout()->addWidget(PnlOCX);
  docLayout->addWidget(pnlBj);
  docLayout->addWidget(pnlAttachment);
  docLayout->addWidget(workspaceDocPanel, 1);
  nb->addWidget(doc);
  // Empty pages that the workspace modules fill; prepareClassicPriceBrowser finds "price" by this
  // name.
  for (const char* name : {"price", "affix"}) {
    auto* page = new QWidget(nb);
    page->setObjectName(name);
    nb->addWidget(page);
  }
  split->addWidget(nbTree);
  split->addWidget(nb);
  split->setStretchFactor(1, 1);
  wsLayout->addWidget(split);
  pc->addTab(tabPrjMng, QString::fromUtf8("投标管理"));

  // 2: review-item marking.
  auto* TabYdbj = new QWidget(pc);
  TabYdbj->setObjectName("TabYdbj");
  auto* markLayout = new QVBoxLayout(TabYdbj);
  markingDocPanel = new QWidget(TabYdbj);
  markingDocPanel->setObjectName("markingDocPanel");
  new QVBoxLayout(markingDocPanel);
  markLayout->addWidget(markingDocPanel);
  pc->addTab(TabYdbj, QString::fromUtf8("应答标记"));

  // The hidden message panel the guide text is shown in.
  auto* pnlMsg_main = new QWidget(this);
  pnlMsg_main->setObjectName("pnlMsg_main");
  pnlMsg_main->setFixedSize(800, 560);
  auto* msgLayout = new QVBoxLayout(pnlMsg_main);
  auto* pnlMsg = new QWidget(pnlMsg_main);
  pnlMsg->setObjectName("pnlMsg");
  new QVBoxLayout(pnlMsg);
  pnlMsg->layout()->setContentsMargins(0, 0, 0, 0);
  auto* msgOk = new QPushButton(QString::fromUtf8("确定"), pnlMsg_main);
  msgOk->setObjectName("btnMsgOk");
  msgOk->setProperty(kModalResultOk, true);
  msgLayout->addWidget(pnlMsg, 1);
  msgLayout->addWidget(msgOk, 0, Qt::AlignRight);
  pnlMsg_main->hide();

  // The current step, level with the tabs.
  pnlCaption = new QLabel(pc);
  pnlCaption->setObjectName("pnlCaption");
  pnlCaption->setTextFormat(Qt::PlainText);
  pnlCaption->setContentsMargins(0, 0, 8, 0);  // not flush with the window's edge
  // The corner widget keeps the current step's text on the tab row, at its right end.
  pc->setCornerWidget(pnlCaption, Qt::TopRightCorner);

  // Only these widgets, together with imgEncrypt, can be shown or enabled by MainControl.
  widgets_[MainControl::ToolBar1] = ToolBar1;
  widgets_[MainControl::ToolBar2] = ToolBar2;
  widgets_[MainControl::pnlBj] = pnlBj;
  widgets_[MainControl::pnlAttachment] = pnlAttachment;
  widgets_[MainControl::ButtonEllipse] = ButtonEllipse;

  connect(pc, &QTabWidget::currentChanged, this, [this] {
    // Page changes made by showPage set changingPage_, so only the user's tab clicks reach
    // pcChange.
    if (changingPage_) return;
    guarded([this] { controller_->pcChange(); });
  });
  setCentralWidget(pc);
}

void MainWindow::buildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar1");
  // Panel 1 takes the rest. The others keep these widths while the window has room and give
  // way before the encrypted mark at the right end does: fixed widths would push it out of a
  // window narrower than their sum.
  const int widths[5] = {300, 0, 200, 200, 10};
  for (int i = 0; i < 5; ++i) {
    if (i == 3) {
      FProgressBar = new PanelProgressBar(widths[3] - 5, bar);
      FProgressBar->setObjectName("FProgressBar");
      FProgressBar->setRange(0, 100);
      FProgressBar->setValue(0);
      bar->addPermanentWidget(FProgressBar);
      continue;
    }
    statusPanels_[i] = new StatusPanel(widths[i], i == 4 ? widths[i] : std::min(widths[i], kNarrowestStatusPanel), bar);
    statusPanels_[i]->setObjectName(QString("StatusPanel%1").arg(i));
    // Panels 0 and 1 sit on the left, with 1 taking the spare width. Panels 2 and 4 and the
    // progress bar are permanent on the right, in order, with the encrypted mark added after them.
    if (i == 0)
      bar->addWidget(statusPanels_[i]);
    else if (i == 1)
      bar->addWidget(statusPanels_[i], 1);
    else
      bar->addPermanentWidget(statusPanels_[i]);
  }
  // The encrypted marker: hidden unless the open project is encrypted. Never narrower than its
  // text, whatever font the style gives it.
  auto* imgEncrypt = new QLabel(QString::fromUtf8("已加密"), bar);
  imgEncrypt->setObjectName("imgEncrypt");
  // A fixed horizontal policy holds the label at its size hint, which is the width of its text.
  imgEncrypt->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  imgEncrypt->setVisible(false);
  bar->addPermanentWidget(imgEncrypt);
  widgets_[MainControl::imgEncrypt] = imgEncrypt;
}

// ---- events -----------------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // formShowQueued_ limits FormShow to the first show.
  if (formShowQueued_) return;
  formShowQueued_ = true;
  // After the window is on screen: the first show asks the server and may show messages.
  QTimer::singleShot(0, this, [this] {
    guarded([this] { controller_->FormShow(); });
    // Set even when FormShow failed, because guarded does not let the failure out.
    formShowDone_ = true;
  });
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // After requestTerminate the close is accepted without asking. Otherwise FormCloseQuery decides;
  // if the query fails, close stays false and the window stays open.
  bool close = terminateRequested_;
  if (!close) guarded([&] { close = controller_->FormCloseQuery(); });
  if (close)
    e->accept();
  else
    e->ignore();
}

// ---- IMainWindowView --------------------------------------------------------------------

void MainWindow::showMessage(const std::string& text) { ui_.showMessage(text); }

bool MainWindow::confirm(const std::string& text, const std::string& caption) {
  // Only Ok counts as yes; any other answer returns false.
  return ui_.ask(text, caption, Buttons::OkCancel, MessageIcon::Information) == Answer::Ok;
}

// The guide: a browser made for it inside the hidden message panel, shown through
// ShowPanelModal and freed afterwards.
void MainWindow::showHtmlPanel(const std::string& html) {
  auto* pnlMsg_main = findChild<QWidget*>("pnlMsg_main");
  auto* pnlMsg = findChild<QWidget*>("pnlMsg");
  auto* page = new QTextBrowser(pnlMsg);
  page->setObjectName("guideBrowser");
  page->setOpenLinks(false);  // the guide is shown, never followed
  page->setHtml(q(html));
  pnlMsg->layout()->addWidget(page);
  // Deletes the browser when the method returns, also if ShowPanelModal throws, so each call
  // starts with an empty pnlMsg.
  struct Free {
    QTextBrowser* p;
    ~Free() { delete p; }
  } free{page};
  ShowPanelModal(pnlMsg_main, applicationTitle().toStdString(), this);
}

bool MainWindow::showSettingsWindow() { return settings_.showSettings(this); }

void MainWindow::requestTerminate() {
  terminateRequested_ = true;
  // Once the running handler has returned (and the event loop runs).
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// Runs pending events inside the current handler, so other handlers may run before this call
// returns.
void MainWindow::processMessages() { QCoreApplication::processEvents(); }

void MainWindow::setCaption(const std::string& caption) { setWindowTitle(q(caption)); }

void MainWindow::setStatusText(int panel, const std::string& text) {
  // Valid panel numbers are 0 to 4; any other number does nothing.
  if (panel >= 0 && panel < 5 && statusPanels_[panel]) statusPanels_[panel]->setText(q(text));
}

void MainWindow::setStepCaption(const std::string& text) { pnlCaption->setText(q(text)); }

void MainWindow::setControlVisible(MainControl control, bool visible) {
  // A control may be in both maps, and each entry found is changed; a control in neither is
  // ignored.
  if (auto a = actions_.find(control); a != actions_.end()) a->second->setVisible(visible);
  if (auto w = widgets_.find(control); w != widgets_.end()) w->second->setVisible(visible);
}

void MainWindow::setControlEnabled(MainControl control, bool enabled) {
  if (auto a = actions_.find(control); a != actions_.end()) a->second->setEnabled(enabled);
  if (auto w = widgets_.find(control); w != widgets_.end()) w->second->setEnabled(enabled);
}

void MainWindow::showPage(MainPage page) {
  changingPage_ = true;
  // The cast relies on MainPage's values matching the tab order: 0 the list, 1 the workspace, 2
  // the marking page.
  pc->setCurrentIndex(static_cast<int>(page));
  changingPage_ = false;
}

// Depends on the same match between MainPage and the tab order as showPage.
MainPage MainWindow::activePage() const { return static_cast<MainPage>(pc->currentIndex()); }

void MainWindow::showTreePage(const std::string& name) {
  if (auto it = treePages_.find(name); it != treePages_.end()) nbTree->setCurrentWidget(it->second);
}

void MainWindow::placeSigningHost(MainPage page) {
  // The marking page takes PnlOCX into markingDocPanel, and any other page into workspaceDocPanel.
  // Nothing happens if it is already there.
  QWidget* target = page == MainPage::Marking ? markingDocPanel : workspaceDocPanel;
  if (PnlOCX->parentWidget() == target) return;
  target->layout()->addWidget(PnlOCX);  // takes it out of the other panel
  PnlOCX->show();
}

void MainWindow::setProjectRows(const ProjectList& rows) {
  const QSignalBlocker block(lv);  // the controller's selection is reset with the rows
  lv->clear();
  for (size_t r = 0; r < rows.size(); ++r) {
    auto* item = new QTreeWidgetItem(lv);
    item->setText(0, q(rows.caption(r)));
    // Sub-items 0 to 4 fill columns 1 to 5; for example sub-item 4 goes into column 5, which turns
    // red when the row's version changed.
    for (int i = 0; i < 5; ++i) item->setText(i + 1, q(rows.subItem(r, static_cast<ProjectSubItem>(i))));
    if (rows.versionChanged(r)) item->setForeground(5, QBrush(Qt::red));
  }
  // An empty list leaves nothing to log.
  if (rows.empty()) return;
  std::string shown = "info:项目列表:" + std::to_string(rows.size()) + "个项目";
  for (size_t r = 0; r < rows.size(); ++r)
    shown.append(" ").append(rows.caption(r)).append("(").append(rows.subItem(r, siPackageNo)).append(")");
  common::programLog(shown);
}

void MainWindow::layoutAttachmentHeader(TUploadAttactment mode) {
  // Every mode except uaSaas shows the template button first, at x 12, followed by import at 109
  // and delete at 205. In uaSaas the template button is hidden, and import and delete move left to
  // 12 and 109.
  bool deviation = mode != TUploadAttactment::uaSaas;
  // Returns when the visibility already matches the mode, except on the first call: the laidOut
  // property forces that one through.
  if (deviation == btnDownTemplete->isVisibleTo(pnlAttachment) && pnlAttachment->property("laidOut").toBool()) return;
  pnlAttachment->setProperty("laidOut", true);
  btnDownTemplete->setVisible(deviation);
  if (deviation) {
    btnDownTemplete->move(12, 4);
    saasinpdf->move(109, 4);
    saasdelpdf->move(205, 4);
    // The node text is cleared only when switching to the template layout; uaSaas keeps it.
    nodetext->clear();
  } else {
    saasinpdf->move(12, 4);
    saasdelpdf->move(109, 4);
    btnDownTemplete->move(205, 4);
  }
}

// The browser goes into the classic price page: its host panel when the workspace page has
// one, else the page itself.
void MainWindow::prepareClassicPriceBrowser() {
  // Either lookup may find nothing; with no host the page itself is used, and with no page
  // placeBrowser gets null.
  QWidget* price = findChild<QWidget*>("price");
  QWidget* host = price ? price->findChild<QWidget*>("priceBrowserHost") : nullptr;
  pricePages_->placeBrowser(host ? host : price);
}

// The guide texts are plain text browsers made with their pages; the quotation browser is
// made when a page first needs it, so a session that never opens one never starts the engine.
void MainWindow::createBrowsers() {}

// The progress calls go straight to FProgressBar, whose range starts at 0 to 100 and whose
// position starts at 0.
int MainWindow::progressMax() const { return FProgressBar->maximum(); }
void MainWindow::setProgressMax(int max) { FProgressBar->setMaximum(max); }
void MainWindow::setProgressPosition(int position) { FProgressBar->setValue(position); }

}  // namespace quenby
