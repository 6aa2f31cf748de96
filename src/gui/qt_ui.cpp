/*
 * Implements each program dialog with Qt. Every public QtUi call first checks the one process-wide
 * redirect target and, when it is set, hands the call over unchanged. Otherwise the call builds
 * the dialog on the stack, parents it to the window held in a QPointer (no parent once that window
 * is gone) and runs it modally. Message texts pass through boxText and are shown as plain text,
 * and empty captions fall back to the application's name. The three file choices share
 * runFileDialog, which always uses Qt's own dialog so that its date column and widths can be
 * adjusted.
 */
#include "gui/qt_ui.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

#include <cstdlib>

#include "gui/plain_text.h"
#include "platform/shell_folders.h"

namespace quenby {

namespace {

// Shared by every QtUi and set or restored only by QtUi::Redirect, so nested redirects unwind in
// reverse order and the innermost one receives the calls.
IUi* gRedirect = nullptr;

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

// The system's texts break lines with a carriage return alone (the guide text, for one), as
// the Windows message box does; Qt would draw it as a blank.
QString boxText(const std::string& text) {
  QString t = q(text);
  // The pair is replaced first so that it yields one line break rather than two: "a\r\nb\rc"
  // becomes "a\nb\nc".
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QChar('\r'), QChar('\n'));
  return t;
}

QMessageBox::Icon qtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    // Any other icon value, MessageIcon::None included, shows no icon.
    default: return QMessageBox::NoIcon;
  }
}

QString applicationTitle() {
  QString t = QGuiApplication::applicationDisplayName();
  return t.isEmpty() ? QCoreApplication::applicationName() : t;
}

QString captionOr(const std::string& caption) { return caption.empty() ? applicationTitle() : q(caption); }

bool isFolder(const std::filesystem::path& p) {
  std::error_code ec;
  // Errors from the file system are taken as "not a folder" instead of being thrown, and an empty
  // path is never a folder.
  return !p.empty() && std::filesystem::is_directory(p, ec);
}

// Where a dialog opens that is given no folder: the documents folder, else home. (The windows
// ask through core/dialog_folders.h, which hands each kind of dialog the folder it ended in.)
std::filesystem::path documentsFolder() {
  std::filesystem::path documents = shellFolder("Personal");
  if (isFolder(documents)) return documents;
  const char* home = std::getenv("HOME");
  // Returns an empty path when neither is a folder; the caller then leaves the dialog's directory
  // as Qt chooses it.
  return home && isFolder(home) ? std::filesystem::path(home) : std::filesystem::path();
}

// Qt dates the file list in the session's locale ("13 Dec 2026" under 修改日期 when the session
// is not Chinese); the program speaks Chinese whatever the session's locale.
class ProgramLocaleDates : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && index.column() == kDateColumn)
      if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel()))
        return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
    return QIdentityProxyModel::data(index, role);
  }
  static constexpr int kDateColumn = 3;  // QFileSystemModel: name, size, type, date
};

// Qt sizes the list's columns for "128.88 GB" and "10/29/81 02:02PM", which cuts a size in
// KiB and a long date to "…"; the dialog also opens too narrow for a long file name.
void fitFileList(QFileDialog& dlg) {
  QSize size(860, 520);
  // The wish of 860 x 520 is capped at nine tenths of the screen's free area, then raised to the
  // dialog's own size hint: on an 800 x 600 free area the cap is 720 x 540, giving 720 x 520
  // unless the hint is larger.
  if (QScreen* screen = dlg.screen()) size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  dlg.resize(size.expandedTo(dlg.sizeHint()));
  auto* view = dlg.findChild<QTreeView*>(QStringLiteral("treeView"));
  // Only Qt's own dialog has this view; without it, just the window size is set.
  if (!view) return;
  const QFontMetrics fm(view->font());
  const int padding = 3 * fm.averageCharWidth();  // the cell's margins and a little air
  QHeaderView* header = view->header();
  // Column 1 holds the size; it is made as wide as the localised text for just under 1024 MiB,
  // plus the padding.
  header->resizeSection(1, fm.horizontalAdvance(QLocale().formattedDataSize(1023.99 * 1024 * 1024)) + padding);
  const QDateTime widest(QDate(2026, 12, 28), QTime(23, 58, 58));
  header->resizeSection(ProgramLocaleDates::kDateColumn,
                        fm.horizontalAdvance(QLocale().toString(widest, QLocale::ShortFormat)) + padding);
}

std::optional<std::filesystem::path> runFileDialog(QWidget* parent, const std::string& title,
                                                   QFileDialog::FileMode mode, QFileDialog::AcceptMode accept,
                                                   const std::string& filter, const std::filesystem::path& start) {
  QFileDialog dlg(parent, captionOr(title));
  dlg.setObjectName("QtUiFileDialog");
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setProxyModel(new ProgramLocaleDates(&dlg));
  fitFileList(dlg);
  dlg.setAcceptMode(accept);
  dlg.setFileMode(mode);
  if (mode == QFileDialog::Directory) dlg.setOption(QFileDialog::ShowDirsOnly);
  if (!filter.empty()) dlg.setNameFilter(q(filter));
  // An existing folder opens there; a path with a parent opens in that folder with the name filled
  // in; anything else, such as "offer.pdf", opens the documents folder with documents/offer.pdf
  // selected.
  if (isFolder(start)) {
    dlg.setDirectory(q(start.string()));
  } else if (!start.empty() && start.has_parent_path()) {
    dlg.selectFile(q(start.string()));
  } else {
    // Nothing or only a file name given: the documents folder.
    std::filesystem::path folder = documentsFolder();
    if (!folder.empty()) dlg.setDirectory(q(folder.string()));
    if (!start.empty()) dlg.selectFile(q((folder / start).string()));
  }
  // Cancel, or an accept with nothing selected, gives no path; otherwise only the first selected
  // entry is returned.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return std::filesystem::path(s(dlg.selectedFiles().first()));
}

// The question's words name outside things (a certificate's holder): shown as they stand.
void plainInputLabel(QInputDialog& dlg, const std::string& title, const std::string& label) {
  dlg.setWindowTitle(captionOr(title));
  dlg.setLabelText(q(label));
  for (QLabel* text : dlg.findChildren<QLabel*>()) plainLabel(text);
}

}  // namespace

// Stores the redirect in force before it, so that the destructor restores it; lifetimes must nest.
QtUi::Redirect::Redirect(IUi& to) : previous_(gRedirect) { gRedirect = &to; }
QtUi::Redirect::~Redirect() { gRedirect = previous_; }

void QtUi::showMessage(const std::string& text) {
  if (gRedirect) return gRedirect->showMessage(text);
  // The caption is the application's title and no icon is shown.
  messageBox(text, s(applicationTitle()), MessageIcon::None);
}

void QtUi::messageBox(const std::string& text, const std::string& caption, MessageIcon icon) {
  if (gRedirect) return gRedirect->messageBox(text, caption, icon);
  QMessageBox box(qtIcon(icon), captionOr(caption), boxText(text), QMessageBox::Ok, parent_.data());
  box.setTextFormat(Qt::PlainText);                        // texts often come from the server
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);  // addresses and errors can be copied
  box.exec();
}

bool QtUi::confirm(const std::string& text, const std::string& caption) {
  if (gRedirect) return gRedirect->confirm(text, caption);
  QMessageBox box(QMessageBox::Question, captionOr(caption), boxText(text), QMessageBox::Ok | QMessageBox::Cancel,
                  parent_.data());
  box.setTextFormat(Qt::PlainText);
  // Both buttons exist in this set, so button() returns them here; ask checks each one because its
  // set varies.
  box.button(QMessageBox::Ok)->setText(QString::fromUtf8("确定"));
  box.button(QMessageBox::Cancel)->setText(QString::fromUtf8("取消"));
  return box.exec() == QMessageBox::Ok;
}

Answer QtUi::ask(const std::string& text, const std::string& caption, Buttons buttons, MessageIcon icon) {
  if (gRedirect) return gRedirect->ask(text, caption, buttons, icon);
  QMessageBox::StandardButtons set = QMessageBox::Ok;
  if (buttons == Buttons::OkCancel) set = QMessageBox::Ok | QMessageBox::Cancel;
  if (buttons == Buttons::YesNo) set = QMessageBox::Yes | QMessageBox::No;
  QMessageBox box(qtIcon(icon), captionOr(caption), boxText(text), set, parent_.data());
  box.setTextFormat(Qt::PlainText);
  if (auto* b = box.button(QMessageBox::Ok)) b->setText(QString::fromUtf8("确定"));
  if (auto* b = box.button(QMessageBox::Cancel)) b->setText(QString::fromUtf8("取消"));
  if (auto* b = box.button(QMessageBox::Yes)) b->setText(QString::fromUtf8("是"));
  if (auto* b = box.button(QMessageBox::No)) b->setText(QString::fromUtf8("否"));
  switch (box.exec()) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    // Escape or the close button: a yes/no question counts as No, and every other set counts as
    // Cancel, an Ok-only box included.
    default: return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
  }
}

std::optional<std::filesystem::path> QtUi::openFile(const std::string& title, const std::string& filter,
                                                    const std::filesystem::path& folder) {
  if (gRedirect) return gRedirect->openFile(title, filter, folder);
  // The folder argument takes the start-path role: an existing folder, a full file path, or a bare
  // name placed in the documents folder.
  return runFileDialog(parent_.data(), title, QFileDialog::ExistingFile, QFileDialog::AcceptOpen, filter, folder);
}

std::optional<std::filesystem::path> QtUi::saveFile(const std::string& title, const std::string& suggested,
                                                    const std::string& filter) {
  if (gRedirect) return gRedirect->saveFile(title, suggested, filter);
  // The suggested name takes the start-path role, so a bare name lands in the documents folder.
  return runFileDialog(parent_.data(), title, QFileDialog::AnyFile, QFileDialog::AcceptSave, filter, suggested);
}

std::optional<std::filesystem::path> QtUi::chooseFolder(const std::string& title, const std::filesystem::path& start) {
  if (gRedirect) return gRedirect->chooseFolder(title, start);
  return runFileDialog(parent_.data(), title, QFileDialog::Directory, QFileDialog::AcceptOpen, {}, start);
}

std::optional<std::string> QtUi::askText(const std::string& title, const std::string& label, bool secret) {
  if (gRedirect) return gRedirect->askText(title, label, secret);
  QInputDialog dlg(parent_.data());
  plainInputLabel(dlg, title, label);
  dlg.setTextEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  // An accepted empty field gives an empty string, which is distinct from nullopt for cancel.
  return s(dlg.textValue());
}

std::optional<size_t> QtUi::chooseItem(const std::string& title, const std::string& label,
                                       const std::vector<std::string>& items) {
  if (gRedirect) return gRedirect->chooseItem(title, label, items);
  QStringList list;
  for (const std::string& item : items) list << q(item);
  QInputDialog dlg(parent_.data());
  plainInputLabel(dlg, title, label);
  dlg.setComboBoxItems(list);
  dlg.setComboBoxEditable(false);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  // The choice is mapped back by its text, so duplicate items yield the first one's index: with
  // {"a", "b", "a"}, picking the last returns 0.
  qsizetype index = list.indexOf(dlg.textValue());
  if (index < 0) return std::nullopt;
  return static_cast<size_t>(index);
}

}  // namespace quenby
