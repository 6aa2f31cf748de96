/*
 * Runs the main window's encryption step through the controller. buildPanel makes a hidden panel
 * on the first page of the "nb" stack, holding a status label, a read-only export path field and
 * the encrypt, open-location and undo buttons. Clicks on these buttons, the tool bars and the
 * encrypted mark's menu go to controller_ through guarded. The view calls the controller makes
 * back (messages, dialogs, progress, control state, panel content) are served here. An event
 * filter on the window refuses a close while the controller reports a run. Click handlers
 * dereference controller_ unchecked, so it must be set before the first click.
 */
#include "gui/encryption_panel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/button_highlight.h"
#include "gui/main_window.h"
#include "gui/settings_window.h"
#include "gui/slot_guard.h"

namespace quenby {

namespace {

// The explicit length means the whole UTF-8 byte string is taken, including any embedded zero
// bytes.
QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

constexpr const char* kRunningCloseMessage = "正在加密标书，请等待加密完成后再退出！";

}  // namespace

template <typename F>
void EncryptionPanel::guarded(F&& f) {
  runGuarded(ui_, std::forward<F>(f));
}

EncryptionPanel::EncryptionPanel(MainWindow& window, RegistryStore& registry, EncryptionPanelOptions options)
    : QObject(&window), window_(window), registry_(registry), options_(std::move(options)), ui_(&window) {
  setObjectName("encryptionPanel");
  // The order matters: connectButtons connects to the buttons that buildPanel creates.
  buildPanel();
  connectButtons();
  // Watching the window is what lets eventFilter refuse a close during a run. The destructor
  // removes the filter again.
  window_.installEventFilter(this);
}

EncryptionPanel::~EncryptionPanel() { window_.removeEventFilter(this); }

QAction* EncryptionPanel::action(const char* name) const { return window_.findChild<QAction*>(name); }

void EncryptionPanel::buildPanel() {
  auto* nb = window_.findChild<QStackedWidget*>("nb");
  QWidget* doc = nb ? nb->widget(0) : nullptr;
  // The panel goes on nb's first page, the page showHostedEncryptPage switches to. Without nb it
  // falls back to being a child of the window and is added to no layout.
  pnlJM_Saas_ = new QWidget(doc ? doc : static_cast<QWidget*>(&window_));
  pnlJM_Saas_->setObjectName("pnlJM_Saas");
  auto* layout = new QHBoxLayout(pnlJM_Saas_);
  auto* Label4 = new QLabel(QString::fromUtf8("加密状态："), pnlJM_Saas_);
  Label4->setObjectName("Label4");
  Label6_ = new QLabel(QString::fromUtf8("未加密"), pnlJM_Saas_);
  Label6_->setObjectName("Label6");
  auto* Label5 = new QLabel(QString::fromUtf8("加密文件导出位置："), pnlJM_Saas_);
  Label5->setObjectName("Label5");
  jmoutpath_ = new QLineEdit(pnlJM_Saas_);
  jmoutpath_->setObjectName("jmoutpath");
  jmoutpath_->setReadOnly(true);
  // Because the field is read-only, clicks on it are caught in eventFilter and handed to the
  // controller as jmoutpathMouseDown.
  jmoutpath_->installEventFilter(this);
  JMNEW_ = new QPushButton(QString::fromUtf8("加密"), pnlJM_Saas_);
  JMNEW_->setObjectName("JMNEW");
  JMPath_ = new QPushButton(QString::fromUtf8("打开文件所在位置"), pnlJM_Saas_);
  JMPath_->setObjectName("JMPath");
  CXJMNEW_ = new QPushButton(QString::fromUtf8("撤销加密"), pnlJM_Saas_);
  CXJMNEW_->setObjectName("CXJMNEW");
  layout->addWidget(Label4);
  layout->addWidget(Label6_);
  layout->addSpacing(24);
  layout->addWidget(Label5);
  layout->addWidget(jmoutpath_, 1);
  for (QPushButton* b : {JMNEW_, JMPath_, CXJMNEW_}) layout->addWidget(b);
  // In a box layout the panel is inserted at index 0, above the page's other content. Any other
  // layout simply appends it.
  if (doc && doc->layout()) {
    if (auto* box = qobject_cast<QBoxLayout*>(doc->layout()))
      box->insertWidget(0, pnlJM_Saas_);
    else
      doc->layout()->addWidget(pnlJM_Saas_);
  }
  // The panel stays hidden until showHostedEncryptPage runs. setEncryptPanel later decides which
  // of the three buttons show.
  pnlJM_Saas_->setVisible(false);
  JMPath_->setVisible(false);
  CXJMNEW_->setVisible(false);

  // The encrypted mark carries the undo in its pop-up menu.
  if (auto* mark = window_.findChild<QWidget*>("imgEncrypt")) {
    mark->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mark, &QWidget::customContextMenuRequested, this, [this, mark](const QPoint& at) {
      QMenu menu(mark);
      QAction* N2 = menu.addAction(QString::fromUtf8("撤销加密"));
      N2->setObjectName("N2");
      // menu.exec blocks until the menu closes. N2Click runs only when the undo entry was chosen,
      // not when the menu is dismissed.
      if (menu.exec(mark->mapToGlobal(at)) == N2) guarded([this] { controller_->N2Click(); });
    });
    // Only the mark itself: its pop-up menu is a child and would take the red bold text too.
    mark->setStyleSheet("#imgEncrypt { color: red; font-weight: bold; }");
  }
}

void EncryptionPanel::connectButtons() {
  // RightButton1 and fcShapeBtn9 both start the encryption step. Pending events are processed
  // before the controller is called.
  for (const char* name : {"RightButton1", "fcShapeBtn9"})
    if (QAction* a = action(name))
      connect(a, &QAction::triggered, this, [this] {
        QApplication::processEvents();
        guarded([this] { controller_->RightButton1Click(); });
      });
  connect(JMNEW_, &QPushButton::clicked, this, [this] { guarded([this] { controller_->JMNEWClick(); }); });
  connect(JMPath_, &QPushButton::clicked, this, [this] { guarded([this] { controller_->JMPathClick(); }); });
  connect(CXJMNEW_, &QPushButton::clicked, this, [this] { guarded([this] { controller_->CXJMNEWClick(); }); });
  // Any other step of the tool bars leaves the encryption page.
  for (const char* bar : {"ToolBar1", "ToolBar2"})
    if (auto* b = window_.findChild<QToolBar*>(bar))
      connect(b, &QToolBar::actionTriggered, this, [this](QAction* a) {
        // Every other tool-bar action hides the panel. The two encryption actions are excluded, so
        // they do not hide it themselves.
        if (a->objectName() != "fcShapeBtn9" && a->objectName() != "RightButton1" && pnlJM_Saas_)
          pnlJM_Saas_->setVisible(false);
      });
  if (QTabWidget* pc = window_.pageControl())
    connect(pc, &QTabWidget::currentChanged, this, [this](int page) {
      // Only switching to tab 0 hides the panel. Other tabs leave it as it is.
      if (page == 0 && pnlJM_Saas_) pnlJM_Saas_->setVisible(false);
    });
}

bool EncryptionPanel::eventFilter(QObject* watched, QEvent* event) {
  // The handler returns false so the press still reaches the field. A disabled field never calls
  // the controller.
  if (watched == jmoutpath_ && event->type() == QEvent::MouseButtonPress) {
    if (jmoutpath_->isEnabled()) guarded([this] { controller_->jmoutpathMouseDown(); });
    return false;
  }
  // The run owns the working folders and waits on this window: it ends before the window does.
  if (watched == &window_ && event->type() == QEvent::Close && controller_ && controller_->running()) {
    event->ignore();
    showMessage(kRunningCloseMessage);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// ---- IEncryptView -----------------------------------------------------------------------

void EncryptionPanel::showMessage(const std::string& text) { ui_.showMessage(text); }

bool EncryptionPanel::confirm(const std::string& text, const std::string& caption) {
  return ui_.confirm(text, caption);
}

// Warnings have an empty caption and the warning icon.
void EncryptionPanel::showWarning(const std::string& text) { ui_.messageBox(text, "", MessageIcon::Warning); }

std::string EncryptionPanel::chooseEncryptionMethod() { return runEncryptionMethodWindow(&window_); }

std::optional<std::string> EncryptionPanel::showExportFolderWindow() {
  // A chooser given in the options replaces the export window. Otherwise the window's folder is
  // returned as a string, or nullopt when none was chosen.
  if (options_.chooseExportFolder) return options_.chooseExportFolder();
  if (auto folder = runExportBidWindow(&window_, registry_)) return folder->string();
  return std::nullopt;
}

// Both tool bars, the page tabs and the panel are disabled while a run lasts and enabled again
// when running is false.
void EncryptionPanel::setRunning(bool running) {
  for (const char* bar : {"ToolBar1", "ToolBar2"})
    if (auto* b = window_.findChild<QToolBar*>(bar)) b->setEnabled(!running);
  if (QTabWidget* pc = window_.pageControl()) pc->setEnabled(!running);
  if (pnlJM_Saas_) pnlJM_Saas_->setEnabled(!running);
}

// Status field 2 carries the step text.
void EncryptionPanel::setStepText(const std::string& text) { window_.setStatusText(2, text); }

void EncryptionPanel::setProgress(int position, int maximum) {
  // The maximum is set only when it differs from the current one, and then the position. For
  // example, (3, 10) after (2, 10) moves only the position.
  if (window_.progressMax() != maximum) window_.setProgressMax(maximum);
  window_.setProgressPosition(position);
}

// The image and ellipse controls go through the window's control map. The price actions and
// ListView1 are looked up by name and skipped when absent. setControlEnabled below follows the
// same mapping.
void EncryptionPanel::setControlVisible(EncryptControl control, bool visible) {
  switch (control) {
    case EncryptControl::imgEncrypt: window_.setControlVisible(MainControl::imgEncrypt, visible); break;
    case EncryptControl::ButtonEllipse: window_.setControlVisible(MainControl::ButtonEllipse, visible); break;
    case EncryptControl::Pricesave:
    case EncryptControl::PriceSeal:
      if (QAction* a = action(control == EncryptControl::Pricesave ? "Pricesave" : "PriceSeal")) a->setVisible(visible);
      break;
    case EncryptControl::ListView1:
      if (auto* w = window_.findChild<QWidget*>("ListView1")) w->setVisible(visible);
      break;
  }
}

void EncryptionPanel::setControlEnabled(EncryptControl control, bool enabled) {
  switch (control) {
    case EncryptControl::imgEncrypt: window_.setControlEnabled(MainControl::imgEncrypt, enabled); break;
    case EncryptControl::ButtonEllipse: window_.setControlEnabled(MainControl::ButtonEllipse, enabled); break;
    case EncryptControl::Pricesave:
    case EncryptControl::PriceSeal:
      if (QAction* a = action(control == EncryptControl::Pricesave ? "Pricesave" : "PriceSeal")) a->setEnabled(enabled);
      break;
    case EncryptControl::ListView1:
      if (auto* w = window_.findChild<QWidget*>("ListView1")) w->setEnabled(enabled);
      break;
  }
}

// Highlights ToolBar1's button for RightButton1. Nothing happens when the bar, the action or its
// button widget is missing.
void EncryptionPanel::highlightEncryptButton() {
  auto* bar = window_.findChild<QToolBar*>("ToolBar1");
  QAction* a = action("RightButton1");
  if (!bar || !a) return;
  if (QWidget* button = bar->widgetForAction(a)) setButtonHighlight(button, true);
}

void EncryptionPanel::showHostedEncryptPage() {
  if (auto* caption = window_.findChild<QLabel*>("pnlCaption"))
    caption->setText(QString::fromUtf8("当前步骤:标书加密"));
  // Hides the attachment panel, shows the encryption panel, clears the tvgz selection and switches
  // nb to page 0, the page the panel was built on.
  window_.setControlVisible(MainControl::pnlAttachment, false);
  if (pnlJM_Saas_) pnlJM_Saas_->setVisible(true);
  window_.state().tvgz.select(nullptr);
  if (auto* nb = window_.findChild<QStackedWidget*>("nb")) nb->setCurrentIndex(0);
}

// The path is trimmed before it is shown. The field's enabled state also decides whether clicks on
// it reach the controller (see eventFilter).
void EncryptionPanel::setEncryptPanel(const EncryptPanel& p) {
  Label6_->setText(q(p.state));
  JMNEW_->setVisible(p.encryptShown);
  JMPath_->setVisible(p.openShown);
  CXJMNEW_->setVisible(p.undoShown);
  jmoutpath_->setText(q(p.path).trimmed());
  jmoutpath_->setEnabled(p.pathEnabled);
}

}  // namespace quenby
