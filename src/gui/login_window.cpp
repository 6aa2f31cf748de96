/*
 * Builds the login dialog's widgets and layouts in code and names them for tests and
 * accessibility. It routes every widget signal, both timers and the window's show, activation,
 * key, close and focus events to the attached LoginController. Most handlers pass through guarded,
 * which defers a handler while the ServerWaitQt is waiting and runs it afterwards through
 * runGuarded. "取消", Escape and closing call runGuarded directly, so they act during a wait. The
 * controller drives the window back through the ILoginView methods: texts and enablement by
 * LoginControl, which control groups show, the banner, the address popup, the refresh result and
 * how the dialog ends. attach must come before the window shows, since every handler dereferences
 * controller_.
 */
#include "gui/login_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/plain_text.h"
#include "gui/slot_guard.h"

namespace quenby {

namespace {

// Both overloads read their bytes as UTF-8; the const char* one takes the source's literals
// directly.
QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(const char* s) { return QString::fromUtf8(s); }

// A flat push button with a hand cursor, styled as a link. autoDefault is off, so taking the focus
// never makes it the dialog's default button.
QPushButton* linkButton(const char* text, QWidget* parent) {
  auto* b = new QPushButton(q(text), parent);
  b->setFlat(true);
  b->setAutoDefault(false);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// A 2-pixel horizontal rule that marks the active login mode; showModeMarks shows or hides the two
// of them.
QFrame* underline(QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::HLine);
  f->setLineWidth(2);
  f->setStyleSheet("color: rgb(10,130,229);");
  return f;
}

}  // namespace

// All widgets exist before any connection is made. The server wait is made last, and until then
// guarded's null check on wait_ lets handlers run directly.
LoginWindow::LoginWindow(std::optional<std::string> firstArgument, QWidget* parent)
    : QDialog(parent), ui_(this), firstArgument_(std::move(firstArgument)) {
  setWindowTitle(q("身份验证窗口"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  QFont f(q("宋体"));
  f.setPixelSize(15);
  setFont(f);

  Label6 = new QLabel(this);
  QFont bannerFont = font();
  bannerFont.setPixelSize(19);
  Label6->setFont(bannerFont);
  Label6->setAlignment(Qt::AlignCenter);
  Label6->setTextFormat(Qt::PlainText);  // the server's text, shown as it stands
  numlogin = linkButton("账号登录", this);
  calogin = linkButton("CA登录", this);
  numlevel = underline(this);
  calevel = underline(this);
  Label1 = new QLabel(q("用户名："), this);
  edtUserName = new QLineEdit(this);
  Label2 = new QLabel(q("密码："), this);
  edtPassword = new QLineEdit(this);
  edtPassword->setEchoMode(QLineEdit::Password);
  Label4 = new QLabel(q("序列号："), this);
  edtCaNo = new QLineEdit(this);
  edtCaNo->setReadOnly(true);
  readca = linkButton("读取CA", this);
  Label11 = new QLabel(q("供应商："), this);
  gys = new QLineEdit(this);
  gys->setReadOnly(true);
  Label12 = new QLabel(q("CA密码："), this);
  camm = new QLineEdit(this);
  camm->setEchoMode(QLineEdit::Password);
  auto* Label3 = new QLabel(q("服务器地址："), this);
  ServiceIp = new QLineEdit(this);
  // The arrow at the edit's trailing end asks the controller for the address list
  // (ServiceIpRightButtonClick); the edit itself stays a plain line edit.
  QAction* listButton = ServiceIp->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  listButton->setToolTip(q("服务地址列表"));
  Label7 = linkButton("刷新服务", this);
  Button2 = new QPushButton(q("登录"), this);
  Button3 = new QPushButton(q("取消"), this);
  // Neither becomes the default button, in keeping with keyPressEvent, where Enter only moves the
  // focus.
  for (auto* b : {Button2, Button3}) b->setAutoDefault(false);
  labVersion = new QLabel(q(std::string(kVersionCaption)), this);
  Label8 = new QLabel(q("登录前请退出安全软件！"), this);
  Label8->setStyleSheet("color: red;");
  // Hidden until showRefreshResult fills it and grows it to its wrapped height.
  labRefresh = new QLabel(this);
  labRefresh->setTextFormat(Qt::PlainText);
  labRefresh->setWordWrap(true);  // a long address must not run off the window's edge
  labRefresh->hide();
  ChkIgnoreCertErrors = new QCheckBox(q("忽略证书错误"), this);
  ChkIgnoreCertErrors->setObjectName("ChkIgnoreCertErrors");  // as the settings window's, the same switch
  ChkIgnoreCertErrors->setToolTip(
      q("不再验证服务器的HTTPS证书（同“系统设置”中的“屏蔽HTTPS网站证书异常”）；仅在确认服务器地址无误时勾选"));
  // Shown only through showIgnoreCertificateChoice.
  ChkIgnoreCertErrors->hide();
  statusLine_ = new QStatusBar(this);
  statusLine_->setSizeGripEnabled(false);
  // Names for tests and for the accessibility tree; each field is named by its label too.
  for (auto [widget, name] : std::initializer_list<std::pair<QWidget*, const char*>>{{numlogin, "numlogin"},
                                                                                     {calogin, "calogin"},
                                                                                     {edtUserName, "edtUserName"},
                                                                                     {edtPassword, "edtPassword"},
                                                                                     {edtCaNo, "edtCaNo"},
                                                                                     {readca, "readca"},
                                                                                     {gys, "gys"},
                                                                                     {camm, "camm"},
                                                                                     {ServiceIp, "ServiceIp"},
                                                                                     {Label7, "Label7"},
                                                                                     {Button2, "Button2"},
                                                                                     {Button3, "Button3"},
                                                                                     {labVersion, "labVersion"},
                                                                                     {Label6, "Label6"},
                                                                                     {labRefresh, "labRefresh"},
                                                                                     {statusLine_, "StatusBar1"}})
    widget->setObjectName(name);
  for (auto [label, field] : std::initializer_list<std::pair<QLabel*, QLineEdit*>>{{Label1, edtUserName},
                                                                                   {Label2, edtPassword},
                                                                                   {Label4, edtCaNo},
                                                                                   {Label11, gys},
                                                                                   {Label12, camm},
                                                                                   {Label3, ServiceIp}}) {
    // The buddy links each label to its field, so the label's mnemonic and the accessibility tree
    // both lead to the field.
    label->setBuddy(field);
    field->setAccessibleName(label->text().remove(QChar(0xFF1A)));  // "用户名：" names the field "用户名"
  }
  Panel1_ocx = new QWidget(this);
  Panel1_ocx->setObjectName("Panel1_ocx");
  Panel1_ocx->setFixedSize(1, 1);  // hosts the frames; the login window shows none of them
  Timer1 = new QTimer(this);
  // Once startCloseTimer starts it, each one-second tick calls Timer1Timer; requestTerminate stops
  // it.
  Timer1->setInterval(1000);
  Timer2 = new QTimer(this);
  // Polls every 200 ms while the address list is up. showServiceList starts it and hideServiceList
  // stops it; it also stops itself when Timer2Timer returns false.
  Timer2->setInterval(200);

  auto* modes = new QGridLayout;
  modes->addWidget(numlogin, 0, 0);
  modes->addWidget(calogin, 0, 1);
  modes->addWidget(numlevel, 1, 0);
  modes->addWidget(calevel, 1, 1);
  auto* form = new QGridLayout;
  // row advances after the last widget of each line. The serial-number and address lines share
  // their row with readca and Label7 in column 2; every other field spans columns 1 and 2. A new
  // line needs its own row++.
  int row = 0;
  form->addWidget(Label1, row, 0);
  form->addWidget(edtUserName, row++, 1, 1, 2);
  form->addWidget(Label2, row, 0);
  form->addWidget(edtPassword, row++, 1, 1, 2);
  form->addWidget(Label4, row, 0);
  form->addWidget(edtCaNo, row, 1);
  form->addWidget(readca, row++, 2);
  form->addWidget(Label11, row, 0);
  form->addWidget(gys, row++, 1, 1, 2);
  form->addWidget(Label12, row, 0);
  form->addWidget(camm, row++, 1, 1, 2);
  form->addWidget(Label3, row, 0);
  form->addWidget(ServiceIp, row, 1);
  form->addWidget(Label7, row++, 2);
  form->addWidget(labRefresh, row++, 1, 1, 2);
  form->addWidget(ChkIgnoreCertErrors, row++, 1, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button2);
  buttons->addWidget(Button3);
  buttons->addStretch();
  auto* foot = new QHBoxLayout;
  foot->addWidget(Label8);
  foot->addStretch();
  foot->addWidget(Panel1_ocx);
  foot->addWidget(labVersion);
  auto* root = new QVBoxLayout(this);
  root->addWidget(Label6);
  root->addLayout(modes);
  root->addLayout(form);
  root->addLayout(buttons);
  root->addLayout(foot);
  root->addWidget(statusLine_);
  setMinimumWidth(460);

  // The filter hands the address edit's focus-out to eventFilter, which starts the handshake.
  ServiceIp->installEventFilter(this);
  // Each click goes through guarded: if it arrives while a server request is waiting, it is queued
  // and runs after that request.
  connect(numlogin, &QPushButton::clicked, this, [this] { guarded([this] { controller_->numloginClick(); }); });
  connect(calogin, &QPushButton::clicked, this, [this] { guarded([this] { controller_->caloginClick(); }); });
  connect(readca, &QPushButton::clicked, this, [this] { guarded([this] { controller_->readcaClick(); }); });
  connect(Label7, &QPushButton::clicked, this, [this] { guarded([this] { controller_->Label7Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { controller_->Button2Click(); }); });
  // "取消" acts at once, also while the window waits: it closes the window and gives the wait up.
  connect(Button3, &QPushButton::clicked, this, [this] { runGuarded(ui_, [this] { controller_->Button3Click(); }); });
  connect(ChkIgnoreCertErrors, &QCheckBox::clicked, this,
          [this](bool ticked) { guarded([this, ticked] { controller_->ignoreCertificateClick(ticked); }); });
  connect(listButton, &QAction::triggered, this,
          [this] { guarded([this] { controller_->ServiceIpRightButtonClick(); }); });
  connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { controller_->Timer1Timer(); }); });
  // The controller learns whether the list's window is still visible. A false answer stops the
  // polling until showServiceList starts it again.
  connect(Timer2, &QTimer::timeout, this, [this] {
    guarded([this] {
      bool active = pnlServicesSel && pnlServicesSel->isVisible();
      if (!controller_->Timer2Timer(active)) Timer2->stop();
    });
  });

  // Account login until the window is shown and told otherwise.
  showCertificateControls(false);
  showModeSwitch(false);
  showModeMarks(false, false);

  // The wait reports through this callback: an empty text clears the status line, and any other
  // text stays there until the next report.
  wait_ = std::make_unique<ServerWaitQt>(this, [this](const QString& text) {
    if (text.isEmpty())
      statusLine_->clearMessage();
    else
      statusLine_->showMessage(text);
  });
  // Button3 is the only widget of this window exempted from the wait's refusal of input.
  ServerWaitQt::allowWhileWaiting(Button3);
}

// FormCreate runs at once through guarded. Every later event dereferences controller_, so this
// must run before the window is shown.
void LoginWindow::attach(LoginController& controller) {
  controller_ = &controller;
  guarded([this] { controller_->FormCreate(); });
}

// The address popup and Timer2 are dealt with first. The wait is freed while the status line its
// callback writes to still exists.
LoginWindow::~LoginWindow() {
  hideServiceList();
  wait_.reset();
}

// During a wait, the handler is wrapped in a std::function and re-enters guarded later, so it is
// deferred again if another wait is on by then. Otherwise runGuarded runs it now. Example:
// clicking readca during a login request runs readcaClick once that request is over.
template <typename F>
void LoginWindow::guarded(F&& f) {
  // One handler at a time: what comes up while another waits for the server follows it.
  if (wait_ && wait_->waiting()) {
    wait_->later([this, g = std::function<void()>(std::forward<F>(f))] { guarded(g); });
    return;
  }
  runGuarded(ui_, std::forward<F>(f));
}

// ---- events -------------------------------------------------------------------------------------

void LoginWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // shownOnce_ limits the controller's start to the first show; later shows only reach QDialog.
  if (shownOnce_) return;
  shownOnce_ = true;
  // After the modal loop has started, so that the window may close from inside the handler.
  // Activation follows showing; offscreen a window may never be activated, so it is run once
  // here as well (it only starts a batch file that is present and writes a missing file).
  QTimer::singleShot(0, this, [this] {
    guarded([this] { controller_->FormShow(firstArgument_); });
    // FormShow may end the program, and then FormActivate is skipped.
    if (!controller_->terminated()) guarded([this] { controller_->FormActivate(); });
  });
}

void LoginWindow::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // Runs only when the window gains activation, not when it loses it. FormActivate may therefore
  // run several times, including the run queued by the first show.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) guarded([this] { controller_->FormActivate(); });
}

void LoginWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    focusNextChild();  // Enter moves on, it does not press a button
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    // Escape goes straight to Button3Click through runGuarded, like the 取消 button, so it also acts
    // during a wait. QDialog's own reject does not run.
    runGuarded(ui_, [this] { controller_->Button3Click(); });
    return;
  }
  QDialog::keyPressEvent(e);
}

void LoginWindow::closeEvent(QCloseEvent* e) {
  // Called directly rather than through guarded, so the controller hears of a close even during a
  // server wait.
  runGuarded(ui_, [this] { controller_->FormClose(); });
  QDialog::closeEvent(e);
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* e) {
  // Leaving the address edit runs the handshake, unless the focus went to the address list.
  if (watched == ServiceIp && e->type() == QEvent::FocusOut && isVisible()) {
    auto* fe = static_cast<QFocusEvent*>(e);
    // PopupFocusReason means the focus went to the address popup, and ActiveWindowFocusReason that
    // another window took over; neither runs the handshake.
    if (fe->reason() != Qt::PopupFocusReason && fe->reason() != Qt::ActiveWindowFocusReason)
      QTimer::singleShot(0, this, [this] {
        if (isVisible() && result() == 0) guarded([this] { controller_->ServiceIpExit(); });
      });
  }
  return QDialog::eventFilter(watched, e);
}

// ---- ILoginView ----------------------------------------------------------------------------------

QLineEdit* LoginWindow::edit(LoginControl c) const {
  // Only the controls that are line edits map to an edit. LoginButton has none: text returns empty
  // and setText ignores it, while setEnabled and focus handle it separately.
  switch (c) {
    case LoginControl::UserName: return edtUserName;
    case LoginControl::Password: return edtPassword;
    case LoginControl::CaNo: return edtCaNo;
    case LoginControl::Supplier: return gys;
    case LoginControl::CaPin: return camm;
    case LoginControl::ServiceIp: return ServiceIp;
    case LoginControl::LoginButton: return nullptr;
  }
  // Reached only by values outside the enum's listed ones.
  return nullptr;
}

std::string LoginWindow::text(LoginControl c) const {
  QLineEdit* e = edit(c);
  return e ? e->text().toStdString() : std::string();
}

void LoginWindow::setText(LoginControl c, const std::string& text) {
  if (QLineEdit* e = edit(c)) e->setText(q(text));
}

void LoginWindow::setEnabled(LoginControl c, bool enabled) {
  if (c == LoginControl::LoginButton)
    Button2->setEnabled(enabled);
  else if (QLineEdit* e = edit(c))
    e->setEnabled(enabled);
}

void LoginWindow::focus(LoginControl c) {
  QWidget* w = c == LoginControl::LoginButton ? static_cast<QWidget*>(Button2) : edit(c);
  // Focus goes only to a control that can take it. A disabled control, or one hidden relative to
  // the window (such as the certificate fields in account mode), is silently passed over.
  if (w && w->isEnabled() && w->isVisibleTo(this)) w->setFocus();
}

void LoginWindow::showAccountControls(bool visible) {
  // Only the labels and edits; the mode buttons and their marks have their own methods.
  for (QWidget* w : std::initializer_list<QWidget*>{Label1, edtUserName, Label2, edtPassword}) w->setVisible(visible);
}

void LoginWindow::showCertificateControls(bool visible) {
  for (QWidget* w : std::initializer_list<QWidget*>{Label4, edtCaNo, readca, Label11, gys, Label12, camm})
    w->setVisible(visible);
}

void LoginWindow::showModeSwitch(bool visible) {
  numlogin->setVisible(visible);
  calogin->setVisible(visible);
}

void LoginWindow::showModeMarks(bool account, bool certificate) {
  numlevel->setVisible(account);
  calevel->setVisible(certificate);
}

void LoginWindow::setBanner(const std::string& text) { Label6->setText(q(text)); }
void LoginWindow::setVersionText(const std::string& text) { labVersion->setText(q(text)); }
void LoginWindow::setApplicationTitle(const std::string& title) {
  // This is application-wide: main_window's applicationTitle reads the same display name back for
  // its guide panel.
  QGuiApplication::setApplicationDisplayName(q(title));
}

QWidget* LoginWindow::serviceListWindow() const { return pnlServicesSel; }

// The popup is rebuilt from scratch on every call after hideServiceList drops any earlier one.
// Each row keeps its address in Qt::UserRole for the click handler.
void LoginWindow::showServiceList(const std::vector<ServiceEntry>& services) {
  hideServiceList();
  // A borderless window just below the address edit, 402 x 287 as the list panel.
  pnlServicesSel = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
  // Closing the popup, for example through a click outside it, only hides it; hideServiceList
  // remains the one place that deletes it.
  pnlServicesSel->setAttribute(Qt::WA_DeleteOnClose, false);
  pnlServicesSel->setFixedSize(405, 290);
  auto* layout = new QVBoxLayout(pnlServicesSel);
  layout->setContentsMargins(1, 1, 1, 1);
  Lv = new QListWidget(pnlServicesSel);
  Lv->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(Lv);
  for (const auto& s : services) {
    auto* item = new QListWidgetItem(Lv);
    item->setData(Qt::UserRole, q(s.url));
    item->setToolTip(plainToolTip(q(s.url)));
    auto* cell = new QWidget;
    auto* cellLayout = new QVBoxLayout(cell);
    cellLayout->setContentsMargins(5, 4, 5, 4);
    auto* title = new QLabel(q(s.name), cell);
    QFont tf(q("微软雅黑"));
    tf.setPointSize(11);
    title->setFont(tf);
    title->setStyleSheet("color: rgb(10,130,229);");
    auto* url = new QLabel(q(s.url), cell);
    QFont uf = url->font();
    uf.setPointSize(10);
    url->setFont(uf);
    url->setStyleSheet("color: rgb(153,153,153); padding-left: 10px;");
    for (QLabel* l : {title, url}) {
      l->setTextFormat(Qt::PlainText);  // names and addresses from the downloaded list
      l->setCursor(Qt::PointingHandCursor);
      setPlainToolTip(l, q(s.url));
    }
    cellLayout->addWidget(title);
    cellLayout->addWidget(url);
    // A fixed row height of 48 fits the two labels, the title and the address below it.
    item->setSizeHint(QSize(380, 48));
    Lv->setItemWidget(item, cell);
  }
  connect(Lv, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // The address is copied out of the item now, because the item goes with the list when
    // chooseService hides it.
    std::string url = item->data(Qt::UserRole).toString().toStdString();
    // Leave the list's own handler before it is destroyed.
    QTimer::singleShot(0, this, [this, url] { guarded([this, url] { controller_->chooseService(url); }); });
  });
  // A popup is a top-level window, so it is placed in screen coordinates at the edit's bottom-left
  // corner.
  pnlServicesSel->move(ServiceIp->mapToGlobal(QPoint(0, ServiceIp->height())));
  pnlServicesSel->show();
  Timer2->start();
}

// The pointers are cleared before hiding, so anything reached during the hide already sees no
// list. deleteLater lets a list handler that is still running finish first.
void LoginWindow::hideServiceList() {
  if (Timer2) Timer2->stop();
  if (!pnlServicesSel) return;
  QWidget* w = pnlServicesSel;
  pnlServicesSel = nullptr;
  Lv = nullptr;
  w->hide();
  w->deleteLater();
}

bool LoginWindow::serviceListShown() const { return pnlServicesSel != nullptr; }

void LoginWindow::startCloseTimer() { Timer1->start(); }

void LoginWindow::closeWithOk() {
  // After requestTerminate the dialog is already rejected, so a late OK cannot turn it into an
  // accepted login.
  if (terminateRequested_) return;
  accept();
}

void LoginWindow::closeWithCancel() { reject(); }

void LoginWindow::showRefreshResult(const std::string& text) {
  // An address has no blanks to wrap at: allow breaks after its separators (zero-width spaces
  // on screen only; the tooltip holds the text as it is).
  QString shown = q(text);
  // Example: for "h.x/a?b=1", one zero-width space goes after each of '.', '/', '?' and '=', four
  // in all. The tooltip below keeps the text without them.
  for (QChar sep : {QChar('/'), QChar('.'), QChar('?'), QChar('&'), QChar('=')})
    shown.replace(sep, QString(sep) + QChar(0x200B));
  labRefresh->setText(shown);
  setPlainToolTip(labRefresh, q(text));
  labRefresh->show();
  // A shown window does not grow for a wrapped label by itself: the label's height follows its
  // width, which the layout sets only now.
  if (QLayout* l = layout()) l->activate();
  labRefresh->setMinimumHeight(labRefresh->heightForWidth(labRefresh->width()));
}

void LoginWindow::showIgnoreCertificateChoice(bool ticked) {
  // This is the only path that shows the box; a click then reports the new state to
  // ignoreCertificateClick.
  ChkIgnoreCertErrors->setChecked(ticked);
  ChkIgnoreCertErrors->show();
}

// The flag is set first so that closeWithOk ignores any later call. Timer1's ticks then stop, and
// the dialog is rejected; terminateRequested() tells the caller that no main window follows.
void LoginWindow::requestTerminate() {
  terminateRequested_ = true;
  Timer1->stop();
  reject();
}

}  // namespace quenby
