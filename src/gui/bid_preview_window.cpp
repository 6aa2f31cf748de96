/*
 * Builds the bid preview dialog as a view over a BidPreviewController: user actions go to the
 * controller, and the controller drives the widgets back through the IBidPreviewView calls. The
 * constructor sets only the title, font and size. attach must follow before anything else, because
 * it makes every widget and connects them. Every handler runs through guarded, which hands it to
 * runGuarded with the window's QtUi. Scripts asked for while a URL is loading are held and run
 * from pageLoadFinished once the browser reports that URL.
 */
#include "gui/bid_preview_window.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "gui/plain_text.h"
#include "gui/quotation_browser.h"
#include "gui/slot_guard.h"
#include "gui/window_fonts.h"
#include "gui/workspace_tree_view.h"

namespace quenby {

template <typename F>
void BidPreviewWindow::guarded(F&& f) {
  runGuarded(ui_, std::forward<F>(f));
}

BidPreviewWindow::BidPreviewWindow(QWidget* parent) : QDialog(parent), ui_(this) {
  setObjectName("Frm_BidPreview");
  setWindowTitle(QString::fromUtf8("标书预览"));
  setDialogFont(this);
  // The initial width of 1256 equals the splitter's starting sizes of 310 plus 946.
  resize(1256, 651);
}

// The widgets are made here, the tree first (it leads the focus order), over the controller's
// tree.
void BidPreviewWindow::attach(BidPreviewController& controller) {
  controller_ = &controller;
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName("Splitter1");
  tv = new WorkspaceTreeView(controller_->tree(), "tv", split);
  tv->setFont(songtiFont(15));

  auto* right = new QWidget(split);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  pnlBj = new QWidget(right);
  pnlBj->setObjectName("pnlBj");
  // The caption strip keeps a fixed height of 65, so only the browser pane takes vertical space on
  // resize.
  pnlBj->setFixedHeight(65);
  auto* bjLayout = new QHBoxLayout(pnlBj);
  LblBJCaption = plainLabel(new QLabel(QString::fromUtf8("标书文件"), pnlBj));  // a document's caption
  LblBJCaption->setObjectName("LblBJCaption");
  lvPages = new QListWidget(pnlBj);
  lvPages->setObjectName("lvPages");
  lvPages->setFlow(QListView::LeftToRight);
  lvPages->setFont(songtiFont(15));
  lvPages->setStyleSheet(
      QStringLiteral("QListWidget { color: blue; } QListWidget::item:hover { text-decoration: underline; }"));
  lvPages->setCursor(Qt::PointingHandCursor);
  // The page-mark list starts hidden; the controller shows it through setPartVisible.
  lvPages->setVisible(false);
  bjLayout->addWidget(LblBJCaption);
  bjLayout->addWidget(lvPages, 1);

  auto* pnlWeb = new QWidget(right);
  pnlWeb->setObjectName("pnlWeb");
  auto* webLayout = new QVBoxLayout(pnlWeb);
  webLayout->setContentsMargins(0, 0, 0, 0);
  webLayout->setSpacing(0);
  Button1 = new QPushButton(QStringLiteral("Button1"), pnlWeb);
  Button1->setObjectName("Button1");
  auto* buttonRow = new QHBoxLayout();
  buttonRow->addStretch(1);
  buttonRow->addWidget(Button1);
  webLayout->addLayout(buttonRow);
  WebBrowser2 = new QuotationBrowser(pnlWeb);
  // The window gets the browser's load events through IQuotationPageEvents; the destructor unhooks
  // them again.
  WebBrowser2->setEvents(this);
  webLayout->addWidget(WebBrowser2, 1);
  rightLayout->addWidget(pnlBj);
  rightLayout->addWidget(pnlWeb, 1);
  // Only the right pane grows with the window; the tree starts at 310 pixels and the preview side
  // at 946.
  split->setStretchFactor(1, 1);
  split->setSizes({310, 946});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);

  // The inner lambda may capture by reference because guarded runs it at once, inside the handler.
  tv->setChangeHandler([this](TreeNode* node) { guarded([&] { controller_->selectionChanged(node); }); });
  connect(lvPages, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { guarded([&] { controller_->lvPagesClick(lvPages->row(item)); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { controller_->Button1Click(); }); });
}

// The tree view watches the controller's tree: it goes first.
BidPreviewWindow::~BidPreviewWindow() {
  // The browser stops calling back into this window before teardown goes on. tv is deleted here
  // rather than by Qt's child deletion, which runs only after this body, so it stops watching the
  // controller's tree first.
  if (WebBrowser2) WebBrowser2->setEvents(nullptr);
  delete tv;
}

// Valid only after attach has made WebBrowser2.
QWebEngineView* BidPreviewWindow::browser() const { return WebBrowser2->view(); }

bool BidPreviewWindow::prepare() {
  bool ok = false;
  // ok is set only if FormShow returns; otherwise it stays false and showModal does not run the
  // dialog.
  guarded([&] { ok = controller_->FormShow(); });
  return ok;
}

int BidPreviewWindow::showModal() { return prepare() ? exec() : QDialog::Rejected; }

bool BidPreviewWindow::selectNode(const QString& text) {
  TreeModel& model = controller_->tree();
  // Walks the whole tree in model order and stops at the first node whose text matches exactly; if
  // that node has no item in the view, the result is false and later matches are not tried.
  for (TreeNode* n = model.first(); n; n = model.next(n)) {
    if (QString::fromStdString(n->text()) != text) continue;
    QTreeWidgetItem* item = tv->itemOf(n);
    if (item) tv->setCurrentItem(item);
    return item != nullptr;
  }
  return false;
}

// The ok flag is ignored. Queued scripts run only when the browser's URL equals the one last
// passed to loadUrl; a finish for an earlier page leaves them waiting. The swap empties
// queuedScripts_ before any script runs, so the loop walks a list that cannot change. The
// controller hears of every finish, matching or not.
void BidPreviewWindow::pageLoadFinished(bool) {
  guarded([this] {
    if (loadPending_ && browser()->url() == pendingUrl_) {
      loadPending_ = false;
      std::vector<std::string> scripts;
      scripts.swap(queuedScripts_);
      for (const std::string& s : scripts) WebBrowser2->runScript(s);
    }
    controller_->WebBrowser2LoadEnd();
  });
}

void BidPreviewWindow::setTreeEnabled(bool enabled) { tv->setEnabled(enabled); }

void BidPreviewWindow::repaintTree() { tv->viewport()->update(); }

void BidPreviewWindow::setPartVisible(PreviewPart part, bool visible) {
  (part == PreviewPart::CaptionStrip ? pnlBj : static_cast<QWidget*>(lvPages))->setVisible(visible);
}

void BidPreviewWindow::setCaption(const std::string& text) { LblBJCaption->setText(QString::fromStdString(text)); }

void BidPreviewWindow::setPageMarks(const std::vector<PageMarkEntry>& marks) {
  // Captions are added in order, so a row index equals the entry's index in marks.
  lvPages->clear();
  for (const PageMarkEntry& m : marks) lvPages->addItem(QString::fromStdString(m.caption));
}

void BidPreviewWindow::selectPageMark(int row) { lvPages->setCurrentRow(row); }

void BidPreviewWindow::loadUrl(const std::string& url) {
  // The URL is recorded before the load starts. Scripts still queued for an earlier pending URL
  // are kept and run once this one finishes.
  pendingUrl_ = QUrl(QString::fromStdString(url));
  loadPending_ = true;
  WebBrowser2->load(url);
}

void BidPreviewWindow::runScript(const std::string& script) {
  // While a load is pending, scripts wait so they reach the new page and not the one being
  // replaced.
  if (loadPending_) {
    queuedScripts_.push_back(script);
    return;
  }
  WebBrowser2->runScript(script);
}

void BidPreviewWindow::openDevTools() { WebBrowser2->openDevTools(); }

// Lets queued events, paints among them, run while a long controller task is under way.
void BidPreviewWindow::processMessages() { QCoreApplication::processEvents(); }

}  // namespace quenby
