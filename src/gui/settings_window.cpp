/*
 * Builds the settings dialog and two small modal choosers. SettingsWindow fills its controls from
 * the attached controller on its first show, gathers them back into a SettingsState on OK, and
 * closes and ends the program only when the controller accepts that state. runExportBidWindow lets
 * the user pick a folder in a tree, type one or create a child folder, and stores the folder
 * chosen on OK in the registry. runEncryptionMethodWindow returns the constant of the button
 * pressed. Each handler runs through runGuarded with the dialog's QtUi.
 */
#include "gui/settings_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <optional>

#include "common/user_message.h"
#include "core/encryption_method.h"
#include "core/folder_choice.h"
#include "gui/folder_tree.h"
#include "gui/slot_guard.h"
#include "platform/shell_folders.h"

namespace quenby {

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

constexpr const char* kWindowsOnlyOption = "此选项只在 Windows 上起作用，本系统不使用它；已保存的设置保持不变。";

}  // namespace

SettingsWindow::SettingsWindow(QWidget* parent, std::function<void()> terminate)
    : QDialog(parent), ui_(this), terminate_(std::move(terminate)) {
  // The quit is queued, so calling it from Button1Click takes effect only when the event loop next
  // runs, not in the middle of the click handler.
  if (!terminate_) terminate_ = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
  setWindowTitle(q("投标文件保存路径(请勿将路径设于桌面！重要)"));
  ShellTreeView1 = new FolderTree(QString(), this);
  CheckBox1 = new QCheckBox(q("自动删除一个月前的投标文件"), this);
  // Hidden, but it is still loaded in showEvent and read by state(), so the stored value is
  // written back as it was.
  CheckBox1->setVisible(false);
  ChkAdmin = new QCheckBox(q("以管理员身份运行"), this);
  chkDPI = new QCheckBox(q("替代高DPI缩放行为"), this);
  rgDpi = new QGroupBox(q("缩放执行"), this);
  auto* dpiLayout = new QHBoxLayout(rgDpi);
  const char* items[] = {"应用程序", "系统", "系统(增强)"};
  for (int i = 0; i < 3; ++i) {
    dpiItems[i] = new QRadioButton(q(items[i]), rgDpi);
    dpiLayout->addWidget(dpiItems[i]);
  }
  // Only a starting value: showEvent checks the stored item. Auto-exclusive radio buttons under
  // rgDpi keep exactly one checked, so state() always finds an index.
  dpiItems[0]->setChecked(true);
  // Windows compatibility layers: kept in the registry as they were (the file's format), but
  // nothing here acts on them, so they cannot be changed.
  for (QWidget* w : std::initializer_list<QWidget*>{ChkAdmin, chkDPI, rgDpi}) {
    // A disabled box keeps its checked state, and state() still reads it, so the loaded values go
    // back to the controller unchanged.
    w->setEnabled(false);
    w->setToolTip(q(kWindowsOnlyOption));
  }
  ChkAdmin->setObjectName("ChkAdmin");
  chkDPI->setObjectName("chkDPI");
  rgDpi->setObjectName("rgDpi");
  ChkIgnoreCertErrors = new QCheckBox(q("屏蔽HTTPS网站证书异常"), this);
  ChkIgnoreCertErrors->setObjectName("ChkIgnoreCertErrors");
  Button1 = new QPushButton(q("确定(&O)"), this);
  Button1->setDefault(true);
  Button2 = new QPushButton(q("取消"), this);

  auto* root = new QVBoxLayout(this);
  root->addWidget(new QLabel(q("存放路径："), this));
  root->addWidget(ShellTreeView1, 1);
  root->addWidget(new QLabel(q("设置："), this));
  root->addWidget(CheckBox1);
  root->addWidget(ChkAdmin);
  root->addWidget(chkDPI);
  root->addWidget(rgDpi);
  root->addWidget(ChkIgnoreCertErrors);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  root->addLayout(buttons);
  resize(520, 560);

  connect(Button1, &QPushButton::clicked, this, [this] { runGuarded(ui_, [this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(chkDPI, &QCheckBox::clicked, this, [this] { runGuarded(ui_, [this] { chkDPIClick(); }); });
  connect(ChkIgnoreCertErrors, &QCheckBox::clicked, this, [this] { runGuarded(ui_, [this] { chkDPIClick(); }); });
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // showEvent runs on every show; loading only once keeps the user's edits if the dialog is hidden
  // and shown again. controller_ must already be attached here, since it is dereferenced.
  if (loaded_) return;
  loaded_ = true;
  runGuarded(ui_, [this] {
    SettingsState s = controller_->FormShow();
    ShellTreeView1->selectFolder(s.folder);
    ShellTreeView1->setFocus();
    CheckBox1->setChecked(s.delOld);
    ChkIgnoreCertErrors->setChecked(s.ignoreCertErrors);
    ChkAdmin->setChecked(s.compat.runAsAdmin);
    chkDPI->setChecked(s.compat.overrideDpi);
    // An index outside 0..2 falls back to the first item, e.g. a stored 5 checks dpiItems[0].
    dpiItems[s.compat.dpiItem >= 0 && s.compat.dpiItem <= 2 ? s.compat.dpiItem : 0]->setChecked(true);
    // Called after the boxes are set so that rgDpi's enabled state matches the loaded chkDPI.
    chkDPIClick();
  });
}

// The constructor disables chkDPI and nothing shown enables it, so this disables rgDpi whatever
// chkDPI holds.
void SettingsWindow::chkDPIClick() { rgDpi->setEnabled(chkDPI->isEnabled() && chkDPI->isChecked()); }

SettingsState SettingsWindow::state() const {
  SettingsState s;
  s.folder = ShellTreeView1->selectedFolder();
  s.delOld = CheckBox1->isChecked();
  s.ignoreCertErrors = ChkIgnoreCertErrors->isChecked();
  s.compat.runAsAdmin = ChkAdmin->isChecked();
  s.compat.overrideDpi = chkDPI->isChecked();
  for (int i = 0; i < 3; ++i)
    if (dpiItems[i]->isChecked()) s.compat.dpiItem = i;
  return s;
}

void SettingsWindow::Button1Click() {
  // When the controller refuses, the dialog stays open and saved_ stays false.
  if (!controller_->Button1Click(state())) return;
  // saved_ is set before accept() so that code reacting to the dialog closing already sees saved()
  // true.
  saved_ = true;
  accept();
  terminate_();
}

std::optional<std::filesystem::path> runExportBidWindow(QWidget* parent, RegistryStore& registry) {
  QDialog d(parent);
  QtUi ui(&d);
  d.setObjectName("ExportBidForm");
  d.setWindowTitle(q("标书生成文件及PDF文件导出路径设置"));
  // The whole computer, as the desktop's tree holds every drive; opened at the last export
  // folder (else home), expanded and selected.
  auto* tree = new FolderTree(QString(), &d);
  tree->setObjectName("ShellTreeView1");
  auto* path = new QLineEdit(&d);
  path->setObjectName("edtExportPath");
  auto* label = new QLabel(q("存 放 路 径："), &d);
  label->setBuddy(path);
  auto* newFolder = new QPushButton(q("新建文件夹"), &d);
  newFolder->setObjectName("btnNewFolder");
  auto* ok = new QPushButton(q("确定"), &d);
  ok->setObjectName("Button1");
  auto* cancel = new QPushButton(q("取消"), &d);
  cancel->setObjectName("Button2");
  for (auto* b : {newFolder, ok, cancel}) b->setAutoDefault(false);

  // An unset HOME is passed on as an empty string.
  const char* home = std::getenv("HOME");
  std::filesystem::path start = exportWindowStartFolder(readLastExportFolder(registry), home ? home : "");
  auto show = [&](const std::filesystem::path& folder) {
    // The tree is expanded only when it could select the folder, but the text is set in either
    // case, so a folder the tree cannot show still appears in the field.
    if (tree->selectFolder(folder.string())) tree->expand(tree->currentIndex());
    path->setText(QString::fromStdString(folder.string()));
  };
  show(start);
  // The lambdas capture locals by reference; this holds because they all live on this function's
  // stack and d, with its connections, is destroyed before it returns.
  QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, &d, [&] {
    std::string chosen = tree->selectedFolder();
    // A selection with no folder path leaves the text as it was.
    if (!chosen.empty()) path->setText(QString::fromStdString(chosen));
  });

  auto* root = new QVBoxLayout(&d);
  root->addWidget(label);
  root->addWidget(path);
  root->addWidget(tree, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(newFolder);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  root->addLayout(buttons);
  d.resize(520, 520);

  // A typed path is taken as it stands when it names a folder (blanks at its ends included: a
  // folder may end in one); anything else is said and nothing changes.
  auto typedFolder = [&]() -> std::optional<std::filesystem::path> {
    std::string typed = path->text().toStdString();
    // An empty problem means the typed text is accepted.
    if (std::string problem = typedFolderProblem(typed); !problem.empty()) {
      ui.messageBox(problem, "", MessageIcon::Warning);
      return std::nullopt;
    }
    return std::filesystem::path(typed);
  };
  QObject::connect(path, &QLineEdit::returnPressed, &d, [&] {
    runGuarded(ui, [&] {
      if (auto folder = typedFolder()) show(*folder);
    });
  });
  QObject::connect(newFolder, &QPushButton::clicked, &d, [&] {
    runGuarded(ui, [&] {
      // The new folder goes inside the typed folder, which after a tree click is the selected one.
      auto parentFolder = typedFolder();
      if (!parentFolder) return;
      std::optional<std::string> name = ui.askText("新建文件夹", "在 " + parentFolder->string() + " 中新建文件夹：",
                                                   false);
      if (!name) return;
      try {
        // Selecting the new folder also puts its path in the field, so a following OK takes it.
        show(makeChildFolder(*parentFolder, *name));
      } catch (const common::UserMessage& e) {
        ui.messageBox(e.what(), "", MessageIcon::Warning);  // any other failure: the guard's
      }
    });
  });
  // Stays nullopt when OK is pressed with a blank field, so an accepted dialog can still return
  // nullopt.
  std::optional<std::filesystem::path> chosen;
  QObject::connect(ok, &QPushButton::clicked, &d, [&] {
    runGuarded(ui, [&] {
      // Nothing typed or selected: no folder (the run then says so).
      if (path->text().trimmed().isEmpty()) {
        d.accept();
        return;
      }
      auto folder = typedFolder();
      if (!folder) return;
      // Remembered only once the typed text passed the check.
      rememberExportFolder(registry, *folder);
      chosen = std::move(folder);
      d.accept();
    });
  });
  QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
  if (d.exec() != QDialog::Accepted) return std::nullopt;
  return chosen;
}

std::string runEncryptionMethodWindow(QWidget* parent) {
  // Kept when the window is closed without pressing either button.
  std::string chosen = kEncryNone;
  QDialog d(parent);
  QtUi ui(&d);
  d.setWindowTitle(q("加密方式"));
  auto* key = new QPushButton(q("KEY加密方式"), &d);
  auto* phone = new QPushButton(q("手机扫描加密方式"), &d);
  auto* root = new QVBoxLayout(&d);
  root->addWidget(new QLabel(q("请选择加密方式！     "), &d));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(key);
  buttons->addWidget(phone);
  root->addLayout(buttons);
  auto choose = [&](const char* method) {
    runGuarded(ui, [&] {
      chosen = method;
      d.accept();
    });
  };
  QObject::connect(key, &QPushButton::clicked, &d, [&] { choose(kEncryKey); });
  QObject::connect(phone, &QPushButton::clicked, &d, [&] { choose(kEncryPhone); });
  d.exec();
  return chosen;
}

}  // namespace quenby
