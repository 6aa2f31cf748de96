/*
 * Binds the hosted workspace of the main window. It finds the window's existing widgets by object
 * name, adds the quotation caption, the attachment row, the two workspace trees and the marking
 * page, and routes each click through guarded to the upload, seal and review controllers given to
 * attach. In the other direction it implements the views those controllers call, mostly by
 * forwarding to MainWindow. It also acts as the frames' seal callbacks, passing classic seals to
 * the classicSeals option and hosted seals to the seal controller. attach must run before any
 * handler fires, since the handlers dereference the controller pointers without checks.
 */
#include "gui/hosted_workspace_page.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/logger.h"
#include "gui/desktop_open.h"
#include "gui/main_window.h"
#include "gui/price_pages.h"
#include "gui/slot_guard.h"
#include "gui/workspace_tree_view.h"
#include "workspace/hosted/hosted_checks.h"
#include "workspace/price/pdf_hash.h"

namespace quenby {

namespace {

// Converts with an explicit length, so the whole byte string is read as UTF-8, embedded NULs
// included.
QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// findChild searches all descendants by object name; a missing widget throws, which makes the
// page's constructor fail.
template <typename T>
T* need(QObject& root, const char* name) {
  T* w = root.findChild<T*>(name);
  if (!w) throw std::runtime_error(std::string("main window lacks ") + name);
  return w;
}

}  // namespace

template <typename F>
void HostedWorkspacePage::guarded(F&& f) {
  // Every slot below sends its controller call through runGuarded over this page's ui_.
  runGuarded(ui_, std::forward<F>(f));
}

HostedWorkspacePage::HostedWorkspacePage(MainWindow& window, DialogFolders& dialogs, HostedPageOptions options)
    : window_(window), options_(std::move(options)), dialogs_(dialogs), ui_(&window) {
  setObjectName("hostedWorkspace");
  pc_ = need<QTabWidget>(window, "pc");
  nbTree_ = need<QStackedWidget>(window, "nbTree");
  nb_ = need<QStackedWidget>(window, "nb");
  treePageSaas_ = need<QWidget>(*nbTree_, "saas");
  treePageGz_ = need<QWidget>(*nbTree_, "gz");
  PnlOCX_ = need<QWidget>(window, "PnlOCX");
  workspaceDocPanel_ = need<QWidget>(window, "workspaceDocPanel");
  markingDocPanel_ = need<QWidget>(window, "markingDocPanel");
  saasinpdf_ = need<QPushButton>(window, "saasinpdf");
  saasdelpdf_ = need<QPushButton>(window, "saasdelpdf");
  btnDownTemplete_ = need<QPushButton>(window, "btnDownTemplete");
  nodetext_ = need<QLabel>(window, "nodetext");

  // When no seal callbacks are given, this page receives the frames' seal reports itself; this
  // must happen before HostedFrames copies the options.
  if (!options_.frames.mainFrm) options_.frames.mainFrm = this;
  frames_ = std::make_unique<HostedFrames>(PnlOCX_, options_.frames);
  // The build steps rely on the widgets found above: the upload header uses nb_'s "doc" page and
  // workspaceDocPanel_, and the marking page takes markingDocPanel_.
  buildUploadHeader();
  buildAffixPage();
  buildTrees();
  buildMarkingPage();
  connectToolBar();
}

HostedWorkspacePage::~HostedWorkspacePage() = default;

void HostedWorkspacePage::attach(const HostedPageControllers& c) {
  // Stores addresses only; the caller keeps the controllers alive while this page is in use.
  shell_ = &c.shell;
  workspace_ = &c.workspace;
  upload_ = &c.upload;
  seal_ = &c.seal;
  review_ = &c.review;
}

// Uses the window's current authority gCA on every call, so a change of package is followed
// without re-attaching.
IReviewFrame* HostedWorkspacePage::projectFrame() { return frames_->frame(window_.state().gCA); }

void HostedWorkspacePage::prepareProjectFrame(const Authority& ca) { frames_->ensure(ca); }

void HostedWorkspacePage::closeAnyFrame(const Authority& ca) { frames_->close(ca); }

bool HostedWorkspacePage::checkPdfHash(const std::string& pdf, const std::string& priceFile) {
  // Qualified with the namespace so the free function is called and not this class's CheckPdfHash
  // member.
  return quenby::CheckPdfHash(pdf, priceFile, *this);
}

bool HostedWorkspacePage::buildPdfHash(const std::string& pdf, const std::string& priceFile) {
  return BuildPdfHash(pdf, priceFile, *this);
}

void HostedWorkspacePage::requestTerminate() { window_.requestTerminate(); }

void HostedWorkspacePage::restoreBrowserPanel() {
  // Moves the shared price browser back onto nb_'s "price" page only when it already exists, so
  // this never creates it.
  if (window_.pricePages().browserCreated()) window_.pricePages().placeBrowser(need<QWidget>(*nb_, "price"));
}

// ---- building -----------------------------------------------------------------------------

void HostedWorkspacePage::buildUploadHeader() {
  connect(saasinpdf_, &QPushButton::clicked, this, [this] {
    // The click is ignored unless the window's upload mode is uaSaas.
    if (window_.state().UploadAttactment == TUploadAttactment::uaSaas) guarded([this] { upload_->saasinpdfClick(); });
  });
  connect(saasdelpdf_, &QPushButton::clicked, this, [this] {
    if (window_.state().UploadAttactment == TUploadAttactment::uaSaas) guarded([this] { upload_->saasdelpdfClick(); });
  });
  connect(btnDownTemplete_, &QPushButton::clicked, this, [this] {
    guarded([this] {
      THttpInteract& http = shell_->http();
      btnDownTempleteClick(*this, window_.state().package, shell_->session().supplierId,
                           [&http](const std::string& p, const std::string& sup) {
                             return http.queryTechDeviation(p, sup);
                           });
    });
  });
  // The caption of a quotation item above the document.
  QWidget* doc = need<QWidget>(*nb_, "doc");
  // The label is inserted just above workspaceDocPanel_ when the doc page's layout is a vertical
  // one.
  LblBJCaption_ = new QLabel(doc);
  LblBJCaption_->setObjectName("LblBJCaption");
  // Plain text, so captions are never read as markup.
  LblBJCaption_->setTextFormat(Qt::PlainText);
  if (auto* layout = qobject_cast<QVBoxLayout*>(doc->layout()))
    layout->insertWidget(layout->indexOf(workspaceDocPanel_), LblBJCaption_);
}

void HostedWorkspacePage::buildAffixPage() {
  QWidget* affix = need<QWidget>(*nb_, "affix");
  // Reuses the affix page's layout or gives it a new vertical one; a layout of another kind makes
  // the cast null and the page is left unchanged.
  auto* layout = affix->layout() ? qobject_cast<QVBoxLayout*>(affix->layout()) : new QVBoxLayout(affix);
  if (!layout) return;
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QString::fromUtf8("附件信息："), affix));
  affixname_ = new QLabel(affix);
  affixname_->setObjectName("affixname");
  affixname_->setTextFormat(Qt::PlainText);
  affixname_->setStyleSheet("color: blue; text-decoration: underline;");
  affixname_->setCursor(Qt::PointingHandCursor);
  // The label acts as a link: eventFilter turns a mouse release on it into affixnameClick.
  affixname_->installEventFilter(this);
  row->addWidget(affixname_, 1);
  affixup_ = new QPushButton(QString::fromUtf8("附件上传"), affix);
  affixup_->setObjectName("affixup");
  affixdel_ = new QPushButton(QString::fromUtf8("删除"), affix);
  affixdel_->setObjectName("affixdel");
  row->addWidget(affixup_);
  row->addWidget(affixdel_);
  layout->addLayout(row);
  layout->addStretch(1);
  // Both buttons start hidden, and the upload controller shows them through setButtonVisible.
  affixup_->setVisible(false);
  affixdel_->setVisible(false);
  connect(affixup_, &QPushButton::clicked, this, [this] { guarded([this] { upload_->affixupClick(); }); });
  connect(affixdel_, &QPushButton::clicked, this, [this] { guarded([this] { upload_->affixdelClick(); }); });
}

void HostedWorkspacePage::buildTrees() {
  MainWindowState& w = window_.state();
  // Each tree is a view over the model the window state already holds; selection changes go to the
  // controller that owns that step.
  tvsaas_ = new WorkspaceTreeView(w.tvsaas, "tvsaas", treePageSaas_);
  treePageSaas_->layout()->addWidget(tvsaas_);
  tvsaas_->setChangeHandler([this](TreeNode* n) { guarded([this, n] { upload_->tvsaasChange(n); }); });
  tvgz_ = new WorkspaceTreeView(w.tvgz, "tvgz", treePageGz_);
  treePageGz_->layout()->addWidget(tvgz_);
  tvgz_->setChangeHandler([this](TreeNode* n) { guarded([this, n] { seal_->tvgzChange(n); }); });
}

void HostedWorkspacePage::buildMarkingPage() {
  // Builds the marking tab: tvpsx on the left, and on the right nbyd_ with the document page
  // (volume list, standard text, mark buttons and mark list, signing host) and the price page.
  QWidget* TabYdbj = need<QWidget>(window_, "TabYdbj");
  auto* split = new QSplitter(Qt::Horizontal, TabYdbj);
  split->setObjectName("markingSplit");
  tvpsx_ = new WorkspaceTreeView(window_.state().tvpsx, "tvpsx", split);
  tvpsx_->setChangeHandler([this](TreeNode* n) { guarded([this, n] { review_->tvpsxChange(n); }); });
  nbyd_ = new QStackedWidget(split);
  nbyd_->setObjectName("nbyd");
  auto* doc = new QWidget(nbyd_);
  doc->setObjectName("doc");
  auto* docLayout = new QVBoxLayout(doc);
  Panel19_ = new QWidget(doc);
  Panel19_->setObjectName("Panel19");
  auto* p19 = new QVBoxLayout(Panel19_);
  auto* volumeRow = new QHBoxLayout;
  volumeRow->addWidget(new QLabel(QString::fromUtf8("分册："), Panel19_));
  fcpdf_ = new QComboBox(Panel19_);
  fcpdf_->setObjectName("fcpdf");
  volumeRow->addWidget(fcpdf_, 1);
  p19->addLayout(volumeRow);
  p19->addWidget(new QLabel(QString::fromUtf8("评审标准："), Panel19_));
  WebBrowser3_ = new QTextBrowser(Panel19_);
  WebBrowser3_->setObjectName("WebBrowser3");
  WebBrowser3_->setOpenLinks(false);
  WebBrowser3_->setMaximumHeight(140);
  p19->addWidget(WebBrowser3_);
  markControls_ = new QWidget(Panel19_);
  auto* marks = new QHBoxLayout(markControls_);
  marks->setContentsMargins(0, 0, 0, 0);
  BitBtn4_ = new QPushButton(QString::fromUtf8("标记开始位置"), markControls_);
  BitBtn4_->setObjectName("BitBtn4");
  BitBtn5_ = new QPushButton(QString::fromUtf8("标记结束位置"), markControls_);
  BitBtn5_->setObjectName("BitBtn5");
  lvPagespsx_ = new QTreeWidget(markControls_);
  lvPagespsx_->setObjectName("lvPagespsx");
  lvPagespsx_->setHeaderHidden(true);
  lvPagespsx_->setRootIsDecorated(false);
  lvPagespsx_->setMaximumHeight(110);
  lvPagespsx_->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(BitBtn4_);
  buttons->addWidget(BitBtn5_);
  marks->addLayout(buttons);
  marks->addWidget(lvPagespsx_, 1);
  p19->addWidget(markControls_);
  // The mark controls stay hidden until the review controller calls setMarkControlsVisible.
  markControls_->setVisible(false);
  docLayout->addWidget(Panel19_);
  // Panel20: the signing host while marking.
  markingDocPanel_->setParent(doc);
  docLayout->addWidget(markingDocPanel_, 1);
  // The page order in nbyd_ is doc at 0 and price at 1; showMarkPage uses the MarkPage value
  // directly as this index.
  nbyd_->addWidget(doc);
  auto* price = new QWidget(nbyd_);
  price->setObjectName("PnlWeb2_P_SAAS");
  new QVBoxLayout(price);
  nbyd_->addWidget(price);
  split->addWidget(tvpsx_);
  split->addWidget(nbyd_);
  split->setStretchFactor(1, 1);
  if (QLayout* l = TabYdbj->layout()) l->addWidget(split);

  connect(fcpdf_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    // fillingVolumes_ blocks the handler while the page fills or selects the list itself.
    if (!fillingVolumes_) guarded([this, i] { review_->fcpdfChange(i); });
  });
  connect(BitBtn4_, &QPushButton::clicked, this, [this] { guarded([this] { review_->BitBtn4Click(); }); });
  connect(BitBtn5_, &QPushButton::clicked, this, [this] { guarded([this] { review_->BitBtn5Click(); }); });
  connect(lvPagespsx_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    // The reported index is the item's top-level row, which follows the order in which setMarks
    // added the entries.
    guarded([this, item] { review_->lvPagespsxClick(lvPagespsx_->indexOfTopLevelItem(item)); });
  });
  connect(lvPagespsx_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* item = lvPagespsx_->itemAt(at);
    // A right-click on an empty area shows no menu.
    if (!item) return;
    // The row is taken before exec, because the menu runs its own event loop.
    int index = lvPagespsx_->indexOfTopLevelItem(item);
    QMenu menu(lvPagespsx_);
    QAction* del = menu.addAction(QString::fromUtf8("删除"));
    del->setObjectName("MenuItem1");
    // Only choosing the delete entry calls MenuItem1Click; dismissing the menu does nothing.
    if (menu.exec(lvPagespsx_->viewport()->mapToGlobal(at)) == del)
      guarded([this, index] { review_->MenuItem1Click(index); });
  });
}

void HostedWorkspacePage::connectToolBar() {
  // Every named tool-bar action must exist (need throws otherwise) and, when triggered, calls a
  // member of this page through guarded.
  auto on = [this](const char* name, void (HostedWorkspacePage::*handler)()) {
    QAction* a = need<QAction>(window_, name);
    connect(a, &QAction::triggered, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
  };
  on("btnSaasXY", &HostedWorkspacePage::enter);
  on("btnSaasydxy", &HostedWorkspacePage::enterResponse);
  on("btnSaasGZ", &HostedWorkspacePage::enterSeal);
}

bool HostedWorkspacePage::eventFilter(QObject* watched, QEvent* event) {
  // Only a mouse release on the attachment name counts as a click.
  if (watched == affixname_ && event->type() == QEvent::MouseButtonRelease)
    guarded([this] { upload_->affixnameClick(); });
  // The base result is returned, so the event still reaches the label.
  return QObject::eventFilter(watched, event);
}

// ---- entry points -----------------------------------------------------------------------------

void HostedWorkspacePage::enter() {
  workspace_->btnSaasXYClick(shell_->selectedRow());
  // When the controller has ended the run, nothing more happens; otherwise, if the workspace page
  // is showing, the upload view is refreshed for the tree's current node.
  if (workspace_->terminated()) return;
  if (pc_->currentIndex() == static_cast<int>(MainPage::Workspace))
    upload_->tvsaasChange(window_.state().tvsaas.selected());
}

void HostedWorkspacePage::clearPackage() {
  // Both controllers clear their state before the frames are freed.
  upload_->clearWorkspace();
  review_->clearWorkspace();
  frames_->freeAll();
}

void HostedWorkspacePage::enterResponse() { review_->btnSaasydxyClick(); }

// The seal step is told whether a row is selected in the shell.
void HostedWorkspacePage::enterSeal() { seal_->btnSaasGZClick(shell_->selectedRow() != nullptr); }

void HostedWorkspacePage::enterMarkingPage() {
  // A failure to fill the volume list is only logged; the page still opens, with no node selected
  // in tvpsx.
  try {
    review_->FillVolumeList();
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
  }
  window_.state().tvpsx.select(nullptr);
}

// ---- IHostedWorkspaceView -------------------------------------------------------------------

void HostedWorkspacePage::showMessage(const std::string& text) { ui_.showMessage(text); }
void HostedWorkspacePage::setStepCaption(const std::string& text) { window_.setStepCaption(text); }

void HostedWorkspacePage::setApplicationTitle(const std::string& title) {
  QApplication::setApplicationDisplayName(q(title));
}

void HostedWorkspacePage::setControlVisible(MainControl control, bool visible) {
  window_.setControlVisible(control, visible);
}

void HostedWorkspacePage::setControlEnabled(MainControl control, bool enabled) {
  window_.setControlEnabled(control, enabled);
}

void HostedWorkspacePage::showPage(MainPage page) { window_.showPage(page); }
MainPage HostedWorkspacePage::activePage() const { return window_.activePage(); }

void HostedWorkspacePage::showHostedWorkspace() {
  // Shows the workspace page with the signing host, nb_'s first page and the saas tree, with the
  // attachment panel in place of the quotation panel. It then disables the price save and seal
  // actions where the window has them.
  window_.showPage(MainPage::Workspace);
  window_.placeSigningHost(MainPage::Workspace);
  nb_->setCurrentIndex(0);
  window_.showTreePage("saas");
  window_.setControlVisible(MainControl::pnlAttachment, true);
  window_.setControlVisible(MainControl::pnlBj, false);
  window_.layoutAttachmentHeader(TUploadAttactment::uaSaas);
  for (const char* name : {"Pricesave", "PriceSeal"})
    if (auto* a = window_.findChild<QAction*>(name)) a->setEnabled(false);
}

void HostedWorkspacePage::showSealWorkspace() {
  window_.showPage(MainPage::Workspace);
  window_.showTreePage("gz");
  nb_->setCurrentIndex(0);
  window_.placeSigningHost(MainPage::Workspace);
}

// ---- IUploadView --------------------------------------------------------------------------------

bool HostedWorkspacePage::confirmDelete(const std::string& text, const std::string& caption) {
  return window_.confirm(text, caption);
}

// Any answer other than Yes counts as false.
bool HostedWorkspacePage::askYesNo(const std::string& text) { return ui_.ask(text, "", Buttons::YesNo) == Answer::Yes; }

std::optional<std::filesystem::path> HostedWorkspacePage::choosePdf() {
  return dialogs_.openFile(ui_, kImportPdfDialog, "", "PDF 格式投标文件 (*.pdf)");
}

std::optional<std::filesystem::path> HostedWorkspacePage::chooseAttachment() {
  return dialogs_.openFile(ui_, kImportAttachmentDialog, "");
}

void HostedWorkspacePage::setTreesEnabled(bool on) {
  tvsaas_->setEnabled(on);
  // The window's "tv" tree, when present, is enabled and disabled together with tvsaas.
  if (auto* tv = window_.findChild<QWidget*>("tv")) tv->setEnabled(on);
}

void HostedWorkspacePage::setNodeText(const std::string& text) { nodetext_->setText(q(text)); }
void HostedWorkspacePage::setDocCaption(const std::string& text) { LblBJCaption_->setText(q(text)); }
void HostedWorkspacePage::setAffixName(const std::string& text) { affixname_->setText(q(text)); }

// UploadPage values are nb_ indexes.
void HostedWorkspacePage::showUploadPage(UploadPage page) { nb_->setCurrentIndex(static_cast<int>(page)); }

void HostedWorkspacePage::setButtonVisible(UploadButton button, bool visible) {
  switch (button) {
    case UploadButton::saasinpdf: saasinpdf_->setVisible(visible); break;
    case UploadButton::saasdelpdf: saasdelpdf_->setVisible(visible); break;
    case UploadButton::affixup: affixup_->setVisible(visible); break;
    case UploadButton::affixdel: affixdel_->setVisible(visible); break;
  }
}

bool HostedWorkspacePage::encryptedMarkerShown() const {
  auto* marker = window_.findChild<QWidget*>("imgEncrypt");
  // isVisibleTo the window, so the mark counts as shown whenever it would be visible with the
  // window shown, even if the window itself is hidden.
  return marker && marker->isVisibleTo(&window_);
}

void HostedWorkspacePage::openWithChooser(const std::string& file,
                                          std::function<void(const std::string& why)> notOpened) {
  // The file is one argument, never a shell text.
  startDesktopOpener(QStringLiteral("xdg-open"), {q(file)}, std::move(notOpened));
}

// Processes pending events so the screen updates during a long step; handlers may run re-entrantly
// during this call.
void HostedWorkspacePage::refresh() { QCoreApplication::processEvents(); }

std::optional<std::filesystem::path> HostedWorkspacePage::chooseSaveFile(const std::string& suggestedName) {
  return dialogs_.saveFile(ui_, kSaveTemplateDialog, "", suggestedName);
}

// ---- IReviewView ----------------------------------------------------------------------------------

void HostedWorkspacePage::placeMarkingPanels() { window_.placeSigningHost(MainPage::Marking); }

void HostedWorkspacePage::showMarkPage(MarkPage page) { nbyd_->setCurrentIndex(static_cast<int>(page)); }

void HostedWorkspacePage::setVolumes(const std::vector<VolumeEntry>& entries) {
  // fillingVolumes_ stays set while the list is rebuilt, so the activated handler ignores the
  // rebuild; each entry's data is stored as the item's user data.
  fillingVolumes_ = true;
  fcpdf_->clear();
  for (const VolumeEntry& e : entries) fcpdf_->addItem(q(e.text), q(e.data));
  fillingVolumes_ = false;
}

void HostedWorkspacePage::selectVolume(int index) {
  fillingVolumes_ = true;
  fcpdf_->setCurrentIndex(index);
  fillingVolumes_ = false;
}

void HostedWorkspacePage::setVolumesEnabled(bool on) { fcpdf_->setEnabled(on); }
void HostedWorkspacePage::setStandardPanelVisible(bool on) { Panel19_->setVisible(on); }

void HostedWorkspacePage::showStandard(const std::string& html) { WebBrowser3_->setHtml(q(html)); }

void HostedWorkspacePage::setMarkControlsVisible(bool on) { markControls_->setVisible(on); }

void HostedWorkspacePage::setMarkButtonsEnabled(bool start, bool end) {
  BitBtn4_->setEnabled(start);
  BitBtn5_->setEnabled(end);
}

void HostedWorkspacePage::setMarks(const std::vector<MarkEntry>& marks) {
  lvPagespsx_->clear();
  for (const MarkEntry& m : marks) {
    auto* item = new QTreeWidgetItem(lvPagespsx_);
    item->setText(0, q(m.caption));
    // Each mark's position is kept in the UserRole data of column 0.
    item->setData(0, Qt::UserRole, q(m.position));
  }
}

void HostedWorkspacePage::loadPricePage(const std::string& url) {
  // A test hook can take the URL instead. Otherwise the shared browser moves to the marking price
  // page, loads about:blank and then the URL.
  if (options_.loadPricePage) {
    options_.loadPricePage(url);
    return;
  }
  PricePages& pages = window_.pricePages();
  pages.placeBrowser(need<QWidget>(*nbyd_, "PnlWeb2_P_SAAS"));
  pages.browser().load("about:blank");
  pages.browser().load(url);
}

void HostedWorkspacePage::ShowError(const std::string& text, const std::string& caption) {
  ui_.messageBox(text, caption, MessageIcon::Error);
}

// ---- ISealCallbacks -------------------------------------------------------------------------------

bool HostedWorkspacePage::signature(const std::string& pdf, const std::string& price) {
  // Classic seals go to the classicSeals option; without one the answer is false.
  return options_.classicSeals && options_.classicSeals->signature(pdf, price);
}

bool HostedWorkspacePage::delsignature(const std::string& pdf, const std::string& price) {
  return options_.classicSeals && options_.classicSeals->delsignature(pdf, price);
}

bool HostedWorkspacePage::signaturesaas(const std::string& pdf, const std::string& price) {
  // tvgz is repainted after a hosted seal so its nodes redraw with the new state.
  bool ok = seal_->signaturesaas(pdf, price);
  if (tvgz_) tvgz_->viewport()->update();
  return ok;
}

bool HostedWorkspacePage::delsignaturesaas(const std::string& pdf, const std::string& price) {
  return seal_->delsignaturesaas(pdf, price);
}

bool HostedWorkspacePage::CheckPdfHash(const std::string& pdf, const std::string& price) {
  // Unlike checkPdfHash, this callback catches exceptions, logs them and answers false.
  try {
    return quenby::CheckPdfHash(pdf, price, *this);
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    return false;
  }
}

}  // namespace quenby
