/*
 * Mirrors a TreeModel in a QTreeWidget through two maps, one from nodes to items and one back. A
 * structural change from the model drops the items at once and rebuilds them all on the next
 * event-loop turn; a changed node only redraws its item. The syncing_ flag marks selections the
 * view makes itself, so model and view do not echo each other and OnChange runs once per change. A
 * press on the row already selected is remembered and becomes the reselect handler's call on the
 * click.
 */
#include "gui/workspace_tree_view.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <map>

namespace quenby {

QIcon stateIcon(int state) {
  // Each state's icon is painted once and then served from this cache for as long as the program
  // runs.
  static std::map<int, QIcon> cache;
  if (auto it = cache.find(state); it != cache.end()) return it->second;
  // The colours say what the state is: grey parts, red missing, blue done, green sealed.
  QColor colour;
  switch (state) {
    case 0:
    case 9:
    case 12:
    case 16: colour = QColor(0xd0, 0x40, 0x40); break;
    case 1:
    case 10:
    case 17: colour = QColor(0x30, 0x70, 0xd0); break;
    case 7:
    case 8:
    case 13: colour = QColor(0x20, 0xa0, 0x40); break;
    case 4:
    case 5:
    case 6: colour = QColor(0xe0, 0x90, 0x20); break;
    case 11: colour = QColor(0x80, 0x80, 0x80); break;
    default: colour = QColor(0xa0, 0xa0, 0xa0); break;
  }
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(1, 1, 14, 14, 3, 3);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(9);
  p.setFont(f);
  // The state number itself is drawn in white on the coloured square.
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::number(state));
  p.end();
  return cache[state] = QIcon(pm);
}

WorkspaceTreeView::WorkspaceTreeView(TreeModel& model, const char* name, QWidget* parent)
    : QTreeWidget(parent), model_(model) {
  setObjectName(name);
  setHeaderHidden(true);
  setIndentation(27);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setMouseTracking(true);  // hot-track
  // The view stays the model's observer until its destructor clears it.
  model_.setObserver(this);
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { userSelected(); });
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    // The flag is read and reset on every click, so only the click that follows a press on the
    // selected row counts.
    const bool again = pressOnSelected_;
    pressOnSelected_ = false;
    if (again && item->isSelected() && onReselect_)
      if (TreeNode* node = nodeOf(item)) onReselect_(node);
  });
  rebuild();
}

WorkspaceTreeView::~WorkspaceTreeView() { model_.setObserver(nullptr); }

QTreeWidgetItem* WorkspaceTreeView::itemOf(const TreeNode* node) const {
  auto it = items_.find(node);
  return it == items_.end() ? nullptr : it->second;
}

TreeNode* WorkspaceTreeView::nodeOf(const QTreeWidgetItem* item) const {
  auto it = nodes_.find(item);
  return it == nodes_.end() ? nullptr : it->second;
}

void WorkspaceTreeView::rebuildLater() {
  // A handler may add many nodes in a row; the items follow once it is done. Until then the
  // old items point at nodes that may be gone, so they are dropped at once.
  syncing_ = true;
  // syncing_ keeps the selection change that clearing causes from reaching userSelected and
  // emptying the model's selection.
  clear();
  syncing_ = false;
  items_.clear();
  nodes_.clear();
  // Further changes before the timer fires share the one rebuild already queued.
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    rebuildQueued_ = false;
    rebuild();
  });
}

void WorkspaceTreeView::rebuild() {
  syncing_ = true;
  clear();
  items_.clear();
  nodes_.clear();
  for (int i = 0; i < model_.topCount(); ++i) addItems(nullptr, model_.top(i));
  expandAll();
  // The model's selection is restored while syncing_ is still set, so it does not come back as a
  // user selection.
  if (QTreeWidgetItem* sel = itemOf(model_.selected())) setCurrentItem(sel);
  syncing_ = false;
}

void WorkspaceTreeView::addItems(QTreeWidgetItem* parentItem, TreeNode* node) {
  auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(this);
  items_[node] = item;
  nodes_[item] = node;
  showNode(item, *node);
  for (int i = 0; i < node->count(); ++i) addItems(item, node->child(i));
}

void WorkspaceTreeView::showNode(QTreeWidgetItem* item, const TreeNode& node) {
  item->setText(0, QString::fromStdString(node.text()));
  item->setIcon(0, stateIcon(node.state()));
  item->setData(0, kStateRole, node.state());
}

void WorkspaceTreeView::nodeChanged(const TreeNode* node) {
  if (QTreeWidgetItem* item = itemOf(node)) showNode(item, *node);
}

void WorkspaceTreeView::selectionChanged(const TreeNode* node) {
  // When syncing_ is already set, as while userSelected calls model_.select, the view caused this
  // selection and onChange_ is left to that caller.
  bool fromUser = syncing_;
  syncing_ = true;
  if (QTreeWidgetItem* item = itemOf(node))
    setCurrentItem(item);
  else
    clearSelection();
  syncing_ = false;
  // A node selected by the workspace itself runs OnChange as a click does.
  if (!fromUser && onChange_) onChange_(const_cast<TreeNode*>(node));
}

void WorkspaceTreeView::mousePressEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  // A press counts as a reselect only when its item is selected and is the model's selected node.
  pressOnSelected_ = item && item->isSelected() && nodeOf(item) == model_.selected();
  QTreeWidget::mousePressEvent(event);
}

void WorkspaceTreeView::userSelected() {
  if (syncing_) return;
  QList<QTreeWidgetItem*> sel = selectedItems();
  TreeNode* node = sel.isEmpty() ? nullptr : nodeOf(sel.first());
  syncing_ = true;
  model_.select(node);
  syncing_ = false;
  if (onChange_) onChange_(node);
}

}  // namespace quenby
