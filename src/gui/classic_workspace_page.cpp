/*
 * Builds the classic workspace's widgets inside an existing main window and serves as the view for
 * the workspace controllers. build runs from the constructor. It finds host widgets by object name
 * (v5, pnlBj, doc, price, nb), adds the document list, outline tree, requirement browser, mark
 * buttons and page-mark list, and connects their signals to controller calls. attach must come
 * before any of those signals fires, because the handlers call through the pointers it sets. The
 * view methods map each ClassicControl onto a toolbar action, a widget or the shell view, and
 * every handler runs through guarded.
 */
#include "gui/classic_workspace_page.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include "gui/button_highlight.h"
#include "gui/frame_holder.h"
#include "gui/plain_text.h"
#include "gui/slot_guard.h"
#include "gui/workspace_tree_view.h"

namespace quenby {

namespace {

// The explicit length keeps embedded zero bytes rather than ending the text at the first one.
QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
std::string str(const QString& s) { return s.toUtf8().toStdString(); }

// Falls back to the application name when no display name is set; setApplicationTitle changes the
// display name, so message captions follow it.
QString applicationTitle() {
  QString t = QGuiApplication::applicationDisplayName();
  return t.isEmpty() ? QCoreApplication::applicationName() : t;
}

// The document list takes no keys (ListView1KeyPress).
class SwallowKeys : public QObject {
 public:
  using QObject::QObject;
  // Every other event passes through untouched.
  bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::KeyPress; }
};

// "desc|pattern|desc|pattern" as Qt's "desc (pattern);;desc (pattern)".
QString qtFilter(const std::string& filter) {
  // Pieces are taken two at a time, and a trailing description without a pattern is dropped.
  // "PDF|*.pdf;*.PDF|All|*.*" becomes "PDF (*.pdf *.PDF);;All (*.*)".
  QStringList parts = q(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2)
    out << parts[i].trimmed() + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  return out.join(";;");
}

// The dialogs of the deviation import, over the main window's message boxes.
class DeviationView : public IUploadView {
 public:
  DeviationView(QtUi& ui, DialogFolders& dialogs, QMainWindow* window) : ui_(ui), dialogs_(dialogs), window_(window) {}
  void showMessage(const std::string& text) override { ui_.showMessage(text); }
  bool confirmDelete(const std::string& text, const std::string& caption) override {
    return ui_.confirm(text, caption);
  }
  bool askYesNo(const std::string& text) override {
    return ui_.ask(text, str(applicationTitle()), Buttons::YesNo) == Answer::Yes;
  }
  std::optional<std::filesystem::path> choosePdf() override {
    return dialogs_.openFile(ui_, kImportPdfDialog, str(applicationTitle()), "PDF 格式投标文件 (*.pdf)");
  }
  // This page never offers an attachment, so the choice is always empty.
  std::optional<std::filesystem::path> chooseAttachment() override { return std::nullopt; }
  // Applies to whichever of the trees tv and tvsaas exists in the window.
  void setTreesEnabled(bool on) override {
    for (const char* name : {"tv", "tvsaas"})
      if (auto* tree = window_->findChild<QWidget*>(name)) tree->setEnabled(on);
  }
  // The deviation import's caption, page and button requests have no effect in this page.
  void setNodeText(const std::string&) override {}
  void setDocCaption(const std::string&) override {}
  void setAffixName(const std::string&) override {}
  void showUploadPage(UploadPage) override {}
  void setButtonVisible(UploadButton, bool) override {}
  // isVisibleTo asks whether the marker would show with the window shown, so a hidden main window
  // still reports an encrypted project.
  bool encryptedMarkerShown() const override {
    QWidget* marker = window_->findChild<QWidget*>("imgEncrypt");
    return marker && marker->isVisibleTo(window_);
  }
  void openWithChooser(const std::string&, std::function<void(const std::string&)>) override {}  // no attachments

 private:
  QtUi& ui_;
  DialogFolders& dialogs_;
  QMainWindow* window_;
};

}  // namespace

template <typename F>
void ClassicWorkspacePage::guarded(F&& f) {
  runGuarded(ui_, std::forward<F>(f));
}

ClassicWorkspacePage::ClassicWorkspacePage(QMainWindow* window, IMainWindowView& shellView, MainWindowState& state,
                                           FrameHolder& frames, IQuotationPage& quotation, DialogFolders& dialogs)
    : QObject(window),
      window_(window),
      shellView_(shellView),
      w_(state),
      frames_(frames),
      quotation_(quotation),
      dialogs_(dialogs),
      ui_(window) {
  setObjectName("classicWorkspacePage");
  deviationView_ = std::make_unique<DeviationView>(ui_, dialogs_, window_);
  // build runs while the controller pointers are still null; its handlers use them only when
  // signals fire, which must be after attach.
  build();
}

// Only pointers are kept, so the controllers must stay alive as long as the page's signals can
// fire.
void ClassicWorkspacePage::attach(const ClassicPageControllers& c) {
  shell_ = &c.shell;
  entry_ = &c.entry;
  navigation_ = &c.navigation;
  import_ = &c.documents;
  marks_ = &c.marks;
  seals_ = &c.seals;
  deviation_ = &c.deviation;
}

ClassicWorkspacePage::~ClassicWorkspacePage() = default;

void ClassicWorkspacePage::build() {
  // Left: the document list, the outline and the requirement panel.
  QWidget* v5 = window_->findChild<QWidget*>("v5");
  // v5 must already exist with a QVBoxLayout, because the layout is used without a check.
  auto* left = qobject_cast<QVBoxLayout*>(v5->layout());
  left->setContentsMargins(2, 2, 2, 2);
  auto* outlineCaption = new QLabel(QString::fromUtf8("应答大纲："), v5);
  outlineCaption->setObjectName("lblOutline");
  ListView1 = new QListWidget(v5);
  ListView1->setObjectName("ListView1");
  ListView1->setViewMode(QListView::IconMode);
  ListView1->setFlow(QListView::LeftToRight);
  ListView1->setWrapping(true);
  ListView1->setMovement(QListView::Static);
  ListView1->setIconSize(QSize(32, 32));
  ListView1->setGridSize(QSize(120, 64));
  ListView1->setWordWrap(true);
  // With 64-pixel grid cells, the fixed height of 140 holds two rows of documents (128 pixels)
  // before the list scrolls.
  ListView1->setFixedHeight(140);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The filter is parented to the list, so it is deleted with it.
  ListView1->installEventFilter(new SwallowKeys(ListView1));
  ListView1->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* N3 = new QAction(QString::fromUtf8("删除"), ListView1);
  N3->setObjectName("N3");
  ListView1->addAction(N3);
  // The list starts hidden; the controllers show it through setControlVisible(ListView1).
  ListView1->setVisible(false);

  auto* split = new QSplitter(Qt::Vertical, v5);
  tv_ = new WorkspaceTreeView(w_.tv, "tv", split);
  WebBrowser1 = new QTextBrowser(split);
  WebBrowser1->setObjectName("WebBrowser1");
  // Links in the requirement text are neither followed nor opened outside; the browser only shows
  // what showRequirement gives it.
  WebBrowser1->setOpenLinks(false);
  WebBrowser1->setOpenExternalLinks(false);
  split->addWidget(tv_);
  split->addWidget(WebBrowser1);
  // The outline tree gets three parts of the height for each one the requirement panel gets.
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  left->addWidget(outlineCaption);
  left->addWidget(ListView1);
  left->addWidget(split, 1);

  // Right: the document header with the mark buttons, the page-mark list.
  QWidget* pnlBj = window_->findChild<QWidget*>("pnlBj");
  auto* header = new QHBoxLayout(pnlBj);
  header->setContentsMargins(6, 2, 6, 2);
  LblBJCaption = new QLabel(pnlBj);
  LblBJCaption->setObjectName("LblBJCaption");
  // Plain text, so a document caption is never read as markup.
  LblBJCaption->setTextFormat(Qt::PlainText);
  BitBtn2 = new QPushButton(QString::fromUtf8("导入"), pnlBj);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setVisible(false);
  BitBtn3 = new QPushButton(QString::fromUtf8("标记开始位置"), pnlBj);
  BitBtn3->setObjectName("BitBtn3");
  BitBtn1 = new QPushButton(QString::fromUtf8("标记结束位置"), pnlBj);
  BitBtn1->setObjectName("BitBtn1");
  Button2 = new QPushButton(QString::fromUtf8("切换模式"), pnlBj);
  Button2->setObjectName("Button2");
  Button2->setVisible(false);
  // BitBtn1 also starts disabled, so showing it does not make it usable until setControlEnabled
  // turns it on.
  for (QPushButton* b : {BitBtn3, BitBtn1}) b->setVisible(false);
  BitBtn1->setEnabled(false);
  // An existing ButtonEllipse in pnlBj is taken into the new header first, so it sits left of the
  // caption.
  if (QWidget* ellipse = pnlBj->findChild<QWidget*>("ButtonEllipse")) header->addWidget(ellipse);
  header->addWidget(LblBJCaption, 1);
  header->addWidget(BitBtn2);
  header->addWidget(BitBtn3);
  header->addWidget(BitBtn1);
  header->addWidget(Button2);

  QWidget* doc = window_->findChild<QWidget*>("doc");
  lvPages = new QListWidget(doc);
  lvPages->setObjectName("lvPages");
  lvPages->setViewMode(QListView::ListMode);
  lvPages->setFlow(QListView::LeftToRight);
  lvPages->setWrapping(true);
  lvPages->setFixedHeight(60);
  lvPages->setSelectionMode(QAbstractItemView::SingleSelection);
  lvPages->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* N1 = new QAction(QString::fromUtf8("删除"), lvPages);
  N1->setObjectName("N1");
  lvPages->addAction(N1);
  lvPages->setVisible(false);
  auto* docLayout = qobject_cast<QVBoxLayout*>(doc->layout());
  // lvPages goes just above workspaceDocPanel; if that panel is not in the layout, indexOf gives
  // -1 and insertWidget appends at the end.
  docLayout->insertWidget(docLayout->indexOf(window_->findChild<QWidget*>("workspaceDocPanel")), lvPages);

  // The quotation page: the browser goes into this host.
  nb = window_->findChild<QStackedWidget*>("nb");
  QWidget* price = window_->findChild<QWidget*>("price");
  auto* priceLayout = new QVBoxLayout(price);
  priceLayout->setContentsMargins(0, 0, 0, 0);
  auto* priceBrowserHost = new QWidget(price);
  priceBrowserHost->setObjectName("priceBrowserHost");
  new QVBoxLayout(priceBrowserHost);
  priceBrowserHost->layout()->setContentsMargins(0, 0, 0, 0);
  // priceBrowserHost gets an empty zero-margin layout that the quotation browser can be placed
  // into.
  priceLayout->addWidget(priceBrowserHost);

  // Events.
  tv_->setChangeHandler([this](TreeNode*) { guarded([this] { navigation_->tvChange(); }); });
  tv_->setReselectHandler([this](TreeNode*) { guarded([this] { navigation_->reshowSelection(); }); });
  connect(ListView1, &QListWidget::itemClicked, this, [this] { guarded([this] { import_->ListView1Click(); }); });
  connect(N3, &QAction::triggered, this, [this] { guarded([this] { import_->N3Click(); }); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { guarded([this] { marks_->BitBtn3Click(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded([this] { marks_->BitBtn1Click(); }); });
  connect(N1, &QAction::triggered, this, [this] { guarded([this] { marks_->N1Click(); }); });
  connect(lvPages, &QListWidget::itemClicked, this, [this] { guarded([this] { marks_->lvPagesClick(); }); });
  // Only flips the page-mark list between list and icon display, with no controller call and no
  // guard.
  connect(Button2, &QPushButton::clicked, this, [this] {
    lvPages->setViewMode(lvPages->viewMode() == QListView::ListMode ? QListView::IconMode : QListView::ListMode);
  });
  // The same buttons serve the hosted upload tree; here only in the deviation modes.
  auto deviationMode = [this] { return w_.UploadAttactment != TUploadAttactment::uaSaas; };
  // Buttons missing from the window are simply left unconnected.
  if (auto* saasinpdf = window_->findChild<QPushButton*>("saasinpdf"))
    connect(saasinpdf, &QPushButton::clicked, this, [this, deviationMode] {
      if (deviationMode()) guarded([this] { deviation_->saasinpdfClick(); });
    });
  if (auto* saasdelpdf = window_->findChild<QPushButton*>("saasdelpdf"))
    connect(saasdelpdf, &QPushButton::clicked, this, [this, deviationMode] {
      if (deviationMode()) guarded([this] { deviation_->saasdelpdfClick(); });
    });
  if (auto* btnBidMng = window_->findChild<QAction*>("btnBidMng"))
    connect(btnBidMng, &QAction::triggered, this, [this] { guarded([this] { enter(); }); });
}

bool ClassicWorkspacePage::enter() { return entry_->btnBidMngClick(); }

// Order: the navigation state is cleared, the price URL forgotten, then every signing frame freed.
void ClassicWorkspacePage::clearPackage() {
  navigation_->clearWorkspace();
  priceUrl_.clear();
  frames_.freeAll();
}

void ClassicWorkspacePage::prepareSigningFrame(const Authority& ca, const std::string& environmentVersion) {
  // Frames of other authorities are freed; the remaining one is set up for the outline only if one
  // exists for ca.
  frames_.keepOnly(ca);
  if (SigningFrame* f = frames_.frame(ca)) f->setUpForOutline(environmentVersion);
}

// ---- the view ---------------------------------------------------------------------------

void ClassicWorkspacePage::showMessage(const std::string& text) { ui_.showMessage(text); }

void ClassicWorkspacePage::ShowError(const std::string& text, const std::string& caption) {
  ui_.messageBox(text, caption, MessageIcon::Error);
}

// Unlike ShowError, the caption is always the application title.
void ClassicWorkspacePage::ShowWarning(const std::string& text) {
  ui_.messageBox(text, str(applicationTitle()), MessageIcon::Warning);
}

void ClassicWorkspacePage::setApplicationTitle(const std::string& title) {
  QGuiApplication::setApplicationDisplayName(q(title));
}

void ClassicWorkspacePage::setStepCaption(const std::string& text) { shellView_.setStepCaption(text); }

// Only four controls are toolbar actions, looked up by object name; any other gives null, and
// callers fall through to widgetOf.
QAction* ClassicWorkspacePage::actionOf(ClassicControl control) const {
  const char* name = nullptr;
  switch (control) {
    case ClassicControl::Pricesave: name = "Pricesave"; break;
    case ClassicControl::PriceSeal: name = "PriceSeal"; break;
    case ClassicControl::btnBidMng: name = "btnBidMng"; break;
    case ClassicControl::RightButton1: name = "RightButton1"; break;
    default: return nullptr;
  }
  return window_->findChild<QAction*>(name);
}

// Widgets made by build come back directly; the rest are looked up by name on each call and may be
// null.
QWidget* ClassicWorkspacePage::widgetOf(ClassicControl control) const {
  switch (control) {
    case ClassicControl::ListView1: return ListView1;
    case ClassicControl::BitBtn1: return BitBtn1;
    case ClassicControl::BitBtn2: return BitBtn2;
    case ClassicControl::BitBtn3: return BitBtn3;
    case ClassicControl::lvPages: return lvPages;
    case ClassicControl::pnlBj: return window_->findChild<QWidget*>("pnlBj");
    case ClassicControl::pnlAttachment: return window_->findChild<QWidget*>("pnlAttachment");
    case ClassicControl::saasinpdf: return window_->findChild<QWidget*>("saasinpdf");
    case ClassicControl::saasdelpdf: return window_->findChild<QWidget*>("saasdelpdf");
    case ClassicControl::pnlJM_Saas: return window_->findChild<QWidget*>("pnlJM_Saas");
    default: return nullptr;
  }
}

// Four controls belong to the shell window and go to shellView_ under the matching MainControl.
// Any other is applied to its action and to its widget, each where found, and a control with
// neither is ignored.
void ClassicWorkspacePage::setControlVisible(ClassicControl control, bool visible) {
  switch (control) {
    case ClassicControl::ButtonEllipse: return shellView_.setControlVisible(MainControl::ButtonEllipse, visible);
    case ClassicControl::imgEncrypt: return shellView_.setControlVisible(MainControl::imgEncrypt, visible);
    case ClassicControl::btnPreview: return shellView_.setControlVisible(MainControl::btnPreview, visible);
    case ClassicControl::btnUploadAttach: return shellView_.setControlVisible(MainControl::btnUploadAttach, visible);
    default: break;
  }
  if (QAction* a = actionOf(control)) a->setVisible(visible);
  if (QWidget* w = widgetOf(control)) w->setVisible(visible);
}

// Routed the same way as setControlVisible.
void ClassicWorkspacePage::setControlEnabled(ClassicControl control, bool enabled) {
  switch (control) {
    case ClassicControl::ButtonEllipse: return shellView_.setControlEnabled(MainControl::ButtonEllipse, enabled);
    case ClassicControl::imgEncrypt: return shellView_.setControlEnabled(MainControl::imgEncrypt, enabled);
    case ClassicControl::btnPreview: return shellView_.setControlEnabled(MainControl::btnPreview, enabled);
    case ClassicControl::btnUploadAttach: return shellView_.setControlEnabled(MainControl::btnUploadAttach, enabled);
    default: break;
  }
  if (QAction* a = actionOf(control)) a->setEnabled(enabled);
  if (QWidget* w = widgetOf(control)) w->setEnabled(enabled);
}

// One action can sit on several toolbars, and the button on each is highlighted; a control with no
// action does nothing.
void ClassicWorkspacePage::highlightButton(ClassicControl control) {
  QAction* a = actionOf(control);
  if (!a) return;
  for (QToolBar* bar : window_->findChildren<QToolBar*>())
    if (QWidget* button = bar->widgetForAction(a)) setButtonHighlight(button, true);
}

// Only the btnBidMng and RightButton1 buttons are cleared; a highlight set on Pricesave or
// PriceSeal stays.
void ClassicWorkspacePage::clearHighlights() {
  for (ClassicControl c : {ClassicControl::btnBidMng, ClassicControl::RightButton1}) {
    QAction* a = actionOf(c);
    if (!a) continue;
    for (QToolBar* bar : window_->findChildren<QToolBar*>())
      if (QWidget* button = bar->widgetForAction(a)) setButtonHighlight(button, false);
  }
}

void ClassicWorkspacePage::showPage(MainPage page) { shellView_.showPage(page); }
void ClassicWorkspacePage::placeSigningHost(MainPage page) { shellView_.placeSigningHost(page); }

void ClassicWorkspacePage::showDocumentPage(const std::string& name) {
  // Only a direct child of nb with that object name becomes current; an unknown name leaves the
  // page as it is.
  if (QWidget* page = nb->findChild<QWidget*>(q(name), Qt::FindDirectChildrenOnly)) nb->setCurrentWidget(page);
}

void ClassicWorkspacePage::loadPriceUrl(const std::string& url) {
  // The URL is kept until clearPackage empties it.
  priceUrl_ = url;
  quotation_.loadQuotationUrl(url);
}

void ClassicWorkspacePage::showQuotationPage(const std::string& url) { quotation_.showQuotationPage(url); }

void ClassicWorkspacePage::setFileListRows(const std::vector<FileListRow>& rows) {
  // When the rows are the import controller's own storage, they are not copied back into it.
  if (&rows != &import_->rows()) import_->setRows(rows);
  // List signals reach no slot while the list is rebuilt.
  const QSignalBlocker block(ListView1);
  ListView1->clear();
  for (size_t i = 0; i < rows.size(); ++i) {
    auto* item = new QListWidgetItem(ListView1);
    item->setText(q(rows[i].caption));
    // The first row gets the folder icon and the others the file icon; the tooltip shows only the
    // first sub-item, and rows without sub-items get none.
    item->setIcon(window_->style()->standardIcon(i == 0 ? QStyle::SP_FileDialogNewFolder : QStyle::SP_FileIcon));
    if (!rows[i].subItems.empty()) item->setToolTip(plainToolTip(q(rows[i].subItems[0])));
  }
}

void ClassicWorkspacePage::requestTerminate() { shellView_.requestTerminate(); }

bool ClassicWorkspacePage::confirm(const std::string& text, const std::string& caption) {
  return ui_.confirm(text, caption);
}

std::optional<std::string> ClassicWorkspacePage::chooseOpenFile(const std::string& filter) {
  std::optional<std::filesystem::path> chosen = dialogs_.openFile(ui_, kImportPdfDialog, str(applicationTitle()),
                                                                  str(qtFilter(filter)));
  // A cancelled dialog yields no path.
  if (!chosen) return std::nullopt;
  return chosen->string();
}

void ClassicWorkspacePage::setDocumentCaption(const std::string& text) { LblBJCaption->setText(q(text)); }
void ClassicWorkspacePage::setImportCaption(const std::string& text) { BitBtn2->setText(q(text)); }

void ClassicWorkspacePage::showRequirement(const std::string& html) { WebBrowser1->setHtml(q(html)); }

void ClassicWorkspacePage::selectFileListRow(int row) {
  // Selecting a row from code does not reach the list's connected slots.
  const QSignalBlocker block(ListView1);
  ListView1->setCurrentRow(row);
}

int ClassicWorkspacePage::selectedFileListRow() const {
  QList<QListWidgetItem*> sel = ListView1->selectedItems();
  // -1 when nothing is selected; with single selection, the first selected item is the only one.
  return sel.isEmpty() ? -1 : ListView1->row(sel.first());
}

void ClassicWorkspacePage::setPageMarks(const std::vector<PageMarkEntry>& entries) {
  const QSignalBlocker block(lvPages);
  lvPages->clear();
  for (const PageMarkEntry& e : entries) {
    auto* item = new QListWidgetItem(q(e.caption), lvPages);
    // Each item carries its position text under Qt::UserRole beside the caption.
    item->setData(Qt::UserRole, q(e.position));
  }
}

int ClassicWorkspacePage::selectedPageMark() const {
  QList<QListWidgetItem*> sel = lvPages->selectedItems();
  return sel.isEmpty() ? -1 : lvPages->row(sel.first());
}

void ClassicWorkspacePage::setUploadAttactment(TUploadAttactment mode) { shell_->setUploadAttactment(mode); }

bool ClassicWorkspacePage::projectEncrypted() const {
  // The same marker test DeviationView uses, so both report the same state.
  QWidget* marker = window_->findChild<QWidget*>("imgEncrypt");
  return marker && marker->isVisibleTo(window_);
}

}  // namespace quenby
