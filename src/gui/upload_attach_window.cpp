/*
 * Builds the upload window in two steps. The constructor sets only the title, flags, font and
 * size. attach makes the splitter, with the controller's tree on the left and the upload button
 * over the attachment list on the right. Tree changes and the loading in prepare reach the
 * controller through runGuarded, so a failure ends as a message.
 */
#include "gui/upload_attach_window.h"

#include <QCommandLinkButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/slot_guard.h"
#include "gui/window_fonts.h"
#include "gui/workspace_tree_view.h"

namespace quenby {

// ui_ is a QtUi over this window, so the controller's dialogs are parented to it.
UploadAttachWindow::UploadAttachWindow(QWidget* parent) : QDialog(parent), ui_(this) {
  setObjectName("Frm_UploadAttach");
  setWindowTitle(QString::fromUtf8("上传附件"));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setDialogFont(this);
  resize(1045, 612);
}

// The widgets are made here, the tree first (it leads the focus order), over the controller's
// tree.
void UploadAttachWindow::attach(UploadAttachController& controller) {
  controller_ = &controller;
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName("Splitter1");
  tv = new WorkspaceTreeView(controller_->tree(), "tv", split);
  tv->setFont(songtiFont(15));

  pnlMain = new QWidget(split);
  pnlMain->setObjectName("pnlMain");
  pnlMain->setAutoFillBackground(true);
  pnlMain->setBackgroundRole(QPalette::Base);
  auto* mainLayout = new QVBoxLayout(pnlMain);
  auto* Panel1 = new QWidget(pnlMain);
  Panel1->setFixedHeight(73);
  auto* p1Layout = new QHBoxLayout(Panel1);
  btnUpload = new QCommandLinkButton(QString::fromUtf8("上传附件"), Panel1);
  btnUpload->setObjectName("btnUpload");
  btnUpload->setFont(songtiFont(16));
  p1Layout->addWidget(btnUpload);
  p1Layout->addStretch(1);
  lv = new QTreeWidget(pnlMain);
  lv->setObjectName("lv");
  lv->setRootIsDecorated(false);
  lv->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv->setFont(songtiFont(15));
  lv->setHeaderLabels({QString::fromUtf8("文件名称"), QString::fromUtf8("文件类型"), QString::fromUtf8("上传时间"),
                       QString::fromUtf8("操作"), QString()});
  // The fifth column has no header and zero width, and it is hidden.
  const int widths[] = {200, 80, 120, 150, 0};
  for (int i = 0; i < 5; ++i) lv->setColumnWidth(i, widths[i]);
  lv->setColumnHidden(4, true);
  mainLayout->addWidget(Panel1);
  mainLayout->addWidget(lv, 1);
  split->setStretchFactor(1, 1);
  // The starting sizes add up to the window's 1045 px; any extra width goes to the list side
  // through the stretch factor.
  split->setSizes({269, 776});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);

  tv->setChangeHandler([this](TreeNode* node) { runGuarded(ui_, [&] { controller_->tvChange(node); }); });
}

// The tree view watches the controller's tree: it goes first.
UploadAttachWindow::~UploadAttachWindow() { delete tv; }

bool UploadAttachWindow::prepare() {
  bool ok = false;
  // ok stays false when FormShow throws, because the guard reports the failure and returns.
  runGuarded(ui_, [&] { ok = controller_->FormShow(); });
  return ok;
}

int UploadAttachWindow::showModal() { return prepare() ? exec() : QDialog::Rejected; }

// Disabling the panel also disables the upload button and the list inside it.
void UploadAttachWindow::setUploadAreaEnabled(bool enabled) { pnlMain->setEnabled(enabled); }

}  // namespace quenby
