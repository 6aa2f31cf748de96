// The program on a Chinese Linux desktop: Qt's own dialogs speak Chinese, file dialogs open where
// the last of their kind ended, the export-folder window starts at the last export folder with a
// path field and "新建文件夹", a help page no browser takes is shown as an address, and a file
// location no file manager takes is reported.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "core/dialog_folders.h"
#include "core/program_folder.h"
#include "gui/desktop_locale.h"
#include "gui/desktop_open.h"
#include "gui/folder_tree.h"
#include "gui/help_page.h"
#include "gui/qt_ui.h"
#include "gui/settings_window.h"
#include "support/scripted_ui.h"
#include "support/testutil.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "desktop_guitest";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);  // never destroyed, as Qt's globals
  return *a;
}

std::string str(const QString& s) { return s.toStdString(); }

// Environment variables set for one test and restored after it.
class ScopedEnv {
 public:
  void set(const char* name, const std::string& value) {
    const char* old = getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Runs `onDialog` on the modal dialog once it shows (bounded), while `open` runs it.
template <typename Dialog>
void whileModal(const std::function<void()>& open, const std::function<void(Dialog*)>& onDialog) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(20);
  int ticks = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget()); d && !seen && d->isVisible()) {
      seen = true;
      onDialog(d);
    } else if (++ticks > 500) {  // 10 s: close whatever is still open rather than hang
      poll.stop();
      if (QWidget* w = QApplication::activeModalWidget()) {
        ADD_FAILURE() << "a dialog stayed open: " << str(w->objectName());
        w->close();
      }
    }
  });
  poll.start();
  open();
  EXPECT_TRUE(seen) << "the dialog never showed";
}

class Desktop : public ::testing::Test {
 protected:
  testutil::TempDir home, program;
  ScopedEnv env;
  void SetUp() override {
    app();
    env.set("HOME", home.path().string());
    env.set("XDG_CONFIG_HOME", (home / ".config").string());
    fs::create_directories(home / "Documents");
    setProgramFolderOverride(program.path());
  }
  void TearDown() override { setProgramFolderOverride(std::nullopt); }
};

std::vector<std::string> buttonTexts(QWidget* w) {
  std::vector<std::string> out;
  for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
    if (b->isVisible()) out.push_back(str(b->text().remove('&')));
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST_F(Desktop, QtsOwnDialogsAndButtonsSpeakChinese) {
  ASSERT_TRUE(installChineseTranslations()) << "Qt's translations in " << str(qtTranslationsFolder());
  QtUi ui;
  whileModal<QFileDialog>([&] { ui.openFile("选择投标文件", "PDF 格式投标文件 (*.pdf)"); },
                          [&](QFileDialog* d) {
                            std::vector<std::string> buttons = buttonTexts(d);
                            EXPECT_TRUE(has(buttons, "打开(O)") || has(buttons, "打开"))
                                << testing::PrintToString(buttons);
                            EXPECT_TRUE(has(buttons, "取消")) << testing::PrintToString(buttons);
                            bool fileNameLabel = false;
                            for (QLabel* l : d->findChildren<QLabel*>())
                              fileNameLabel = fileNameLabel || l->text().contains(QString::fromUtf8("文件名"));
                            EXPECT_TRUE(fileNameLabel);
                            d->reject();
                          });
  // A standard button the program does not caption itself.
  QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok | QMessageBox::Close);
  EXPECT_EQ(str(box.button(QMessageBox::Ok)->text().remove('&')), "确定");
  EXPECT_EQ(str(box.button(QMessageBox::Close)->text().remove('&')), "关闭");
}

// The program's dialog folders over its registry, shown as Qt's dialogs.
TEST_F(Desktop, FileDialogsOpenWhereTheLastOfTheirKindEnded) {
  QtUi ui;
  RegistryStore registry(RegistryStore::defaultFile(program.path()));
  DialogFolders folders(registry);
  testutil::TempDir elsewhere;
  testutil::writeFile(elsewhere / "报价.pdf", "%PDF-1.4\n");
  auto dirOf = [](QFileDialog* d) { return fs::path(str(d->directory().absolutePath())); };

  // The first time: the documents folder, not the folder the program started in.
  whileModal<QFileDialog>(
      [&] {
        EXPECT_EQ(folders.openFile(ui, kImportPdfDialog, "", "PDF 格式投标文件 (*.pdf)"), elsewhere / "报价.pdf");
      },
      [&](QFileDialog* d) {
        EXPECT_EQ(dirOf(d), home / "Documents");
        // As a user does: the file's path typed into the name field, then Enter.
        auto* name = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString((elsewhere / "报价.pdf").string()));
        QTest::keyClick(name, Qt::Key_Return);
      });
  // The same kind again: where the last one ended, also for another program run.
  QtUi later;
  RegistryStore laterRegistry(RegistryStore::defaultFile(program.path()));
  DialogFolders laterFolders(laterRegistry);
  whileModal<QFileDialog>([&] { laterFolders.openFile(later, kImportPdfDialog, "", "PDF 格式投标文件 (*.pdf)"); },
                          [&](QFileDialog* d) {
                            EXPECT_EQ(dirOf(d), elsewhere.path());
                            d->reject();
                          });
  // Another kind keeps its own folder; a suggested name is kept.
  whileModal<QFileDialog>([&] { folders.saveFile(ui, kSaveTemplateDialog, "", "偏离表模板.docx"); },
                          [&](QFileDialog* d) {
                            EXPECT_EQ(dirOf(d), home / "Documents");
                            auto* name = d->findChild<QLineEdit*>("fileNameEdit");
                            ASSERT_NE(name, nullptr);
                            EXPECT_EQ(str(name->text()), "偏离表模板.docx");
                            d->reject();
                          });
  // A folder the caller names is where the dialog opens.
  whileModal<QFileDialog>([&] { ui.openFile("", "PDF 格式投标文件 (*.pdf)", home.path()); },
                          [&](QFileDialog* d) {
                            EXPECT_EQ(dirOf(d), home.path());
                            d->reject();
                          });
}

// The file list reads whole and in the program's language: a session in another locale (the
// test runs in "C") does not date the files "13 Dec", and no size or date is cut to "…".
TEST_F(Desktop, FileListShowsSizesAndDatesWholeAndInChinese) {
  ASSERT_TRUE(installChineseTranslations());
  testutil::TempDir folder;
  testutil::writeFile(folder / "营业执照副本.pdf", std::string(140 * 1024 + 345, 'x'));
  QtUi ui;
  whileModal<QFileDialog>([&] { ui.openFile("", "PDF 格式投标文件 (*.pdf)", folder.path()); },
                          [&](QFileDialog* d) {
                            auto* view = d->findChild<QTreeView*>("treeView");
                            ASSERT_NE(view, nullptr);
                            QAbstractItemModel* model = view->model();
                            const QModelIndex root = view->rootIndex();
                            ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(root) == 1; }, 5000));
                            QApplication::processEvents();
                            const QString date = model->index(0, 3, root).data().toString();
                            EXPECT_FALSE(date.isEmpty());
                            EXPECT_FALSE(date.contains(QRegularExpression("[A-Za-z]"))) << str(date);
                            for (int column : {1, 2, 3}) {
                              const QModelIndex cell = model->index(0, column, root);
                              const int needs = view->sizeHintForIndex(cell).width();
                              EXPECT_GE(view->header()->sectionSize(column), needs)
                                  << column << ": " << str(cell.data().toString());
                            }
                            d->reject();
                          });
}

TEST_F(Desktop, ExportWindowStartsAtTheLastExportFolderAndMakesFolders) {
  RegistryStore registry(RegistryStore::defaultFile(program.path()));
  testsupport::ScriptedUi answers;
  QtUi::Redirect redirect(answers);
  const fs::path made = home / "投标输出";
  std::optional<fs::path> chosen;
  whileModal<QDialog>([&] { chosen = runExportBidWindow(nullptr, registry); },
                      [&](QDialog* d) {
                        EXPECT_EQ(str(d->objectName()), "ExportBidForm");
                        auto* path = d->findChild<QLineEdit*>("edtExportPath");
                        auto* tree = d->findChild<FolderTree*>("ShellTreeView1");
                        auto* newFolder = d->findChild<QPushButton*>("btnNewFolder");
                        auto* ok = d->findChild<QPushButton*>("Button1");
                        ASSERT_TRUE(path && tree && newFolder && ok);
                        // Home the first time, selected and shown.
                        EXPECT_EQ(str(path->text()), home.path().string());
                        EXPECT_EQ(tree->selectedFolder(), home.path().string());
                        // A typed folder that does not exist is refused; the window stays.
                        path->setText("/no/such/folder");
                        ok->click();
                        EXPECT_TRUE(d->isVisible());
                        ASSERT_FALSE(answers.texts().empty());
                        EXPECT_EQ(answers.texts().back(), "文件夹不存在：/no/such/folder");
                        // New folders: a name with "/" refused, a good one made and selected.
                        path->setText(QString::fromStdString(home.path().string()));
                        answers.textAnswers = {std::string("a/b")};
                        newFolder->click();
                        EXPECT_EQ(answers.texts().back(), "文件夹名称不能包含“/”：a/b");
                        EXPECT_FALSE(fs::exists(home / "a"));
                        answers.textAnswers = {std::string("投标输出")};
                        newFolder->click();
                        EXPECT_TRUE(fs::is_directory(made));
                        EXPECT_EQ(str(path->text()), made.string());
                        EXPECT_EQ(tree->selectedFolder(), made.string());
                        // Our own sentence reaches the user whole, the path the user typed included.
                        path->setText(QString::fromStdString(home.path().string()));
                        answers.textAnswers = {std::string("投标输出")};
                        newFolder->click();
                        EXPECT_EQ(answers.texts().back(), "已有同名的文件或文件夹：" + made.string());
                        // A blank at the end is part of the name: never taken for the folder without it.
                        path->setText(QString::fromStdString(made.string() + " "));
                        ok->click();
                        EXPECT_TRUE(d->isVisible());
                        EXPECT_EQ(answers.texts().back(), "文件夹不存在：" + made.string() + " （路径首尾有空格）");
                        path->setText(QString::fromStdString(made.string()));
                        ok->click();
                      });
  EXPECT_EQ(chosen, made);

  // Next time it opens there; cancel chooses nothing.
  chosen = fs::path("/stale");
  whileModal<QDialog>([&] { chosen = runExportBidWindow(nullptr, registry); },
                      [&](QDialog* d) {
                        EXPECT_EQ(str(d->findChild<QLineEdit*>("edtExportPath")->text()), made.string());
                        d->findChild<QPushButton*>("Button2")->click();
                      });
  EXPECT_EQ(chosen, std::nullopt);

  // Another program folder in the same process keeps its own last folder: none yet, home.
  RegistryStore other(RegistryStore::defaultFile(home / "其他程序"));
  whileModal<QDialog>([&] { chosen = runExportBidWindow(nullptr, other); },
                      [&](QDialog* d) {
                        EXPECT_EQ(str(d->findChild<QLineEdit*>("edtExportPath")->text()), home.path().string());
                        d->findChild<QPushButton*>("Button2")->click();
                      });
}

TEST_F(Desktop, AHelpPageNoBrowserTakesIsShownAsItsAddress) {
  const std::string address = "http://127.0.0.1:9/__sim/help";
  testutil::writeFile(program / "HelpUrl.txt", address + "\r\n");
  struct Case {
    const char* what;
    const char* opener;  // the fake xdg-open's script; null: none on PATH
  };
  for (const Case& c :
       {Case{"the opener finds no browser", "#!/bin/sh\nexit 3\n"}, Case{"no opener at all", nullptr}}) {
    SCOPED_TRACE(c.what);
    testutil::TempDir bin;
    ScopedEnv path;
    if (c.opener) {
      testutil::writeFile(bin / "xdg-open", c.opener);
      fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    }
    path.set("PATH", bin.path().string());
    testsupport::ScriptedUi answers;
    QtUi::Redirect redirect(answers);
    openHelpPage(program.path(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.texts().empty(); }, 10000));
    EXPECT_NE(answers.texts().back().find(address), std::string::npos) << answers.texts().back();
    EXPECT_EQ(answers.texts().back().rfind("没有找到可以打开帮助页的浏览器", 0), 0u);
  }
}

// The file manager's own call first, xdg-open on the folder after it; a failure is reported only
// when neither took it, and whatever the openers said goes with it.
TEST_F(Desktop, AFileLocationNoFileManagerTakesIsReported) {
  testutil::TempDir where;
  const fs::path file = where / "导出" / "测试项目.标书";
  struct Case {
    const char* what;
    const char* dbusSend;  // the fake opener's script; null: none on PATH
    const char* xdgOpen;
    const char* failure;  // the reason reported; null: none
    const char* opened;   // the opener that ran last and what it was given
  };
  const char* record = "#!/bin/sh\necho \"$0 $*\" > \"$MARK\"\nexit 0\n";
  const char* refuse = "#!/bin/sh\nexit 3\n";
  const std::string folder = file.parent_path().string();
  for (const Case& c : {
           Case{"the file manager selects it", record, nullptr, nullptr, "dbus-send"},
           Case{"xdg-open opens the folder", refuse, record, nullptr, "xdg-open"},
           Case{"no file manager takes it", refuse, refuse, "dbus-send 退出码 3,xdg-open 退出码 3", nullptr},
           Case{"no opener at all", nullptr, nullptr, "dbus-send 无法启动,xdg-open 无法启动", nullptr},
       }) {
    SCOPED_TRACE(c.what);
    testutil::TempDir bin;
    ScopedEnv scoped;
    for (auto [name, script] : {std::pair{"dbus-send", c.dbusSend}, std::pair{"xdg-open", c.xdgOpen}})
      if (script) {
        testutil::writeFile(bin / name, script);
        fs::permissions(bin / name, fs::perms::owner_all);
      }
    scoped.set("PATH", bin.path().string());
    scoped.set("MARK", (bin / "mark").string());
    std::optional<std::string> reported;
    DesktopFileManager manager;
    manager.showFileLocation(file.string(), [&](const std::string& why) { reported = why; });
    if (c.failure) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return reported.has_value(); }, 10000));
      EXPECT_EQ(*reported, c.failure);
      continue;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(bin / "mark"); }, 10000));
    QTest::qWait(200);
    EXPECT_FALSE(reported.has_value()) << *reported;
    const std::string said = testutil::readFile(bin / "mark");
    EXPECT_EQ(said.rfind((bin / c.opened).string(), 0), 0u) << said;
    if (std::string(c.opened) == "xdg-open")
      EXPECT_EQ(said, (bin / "xdg-open").string() + " " + folder + "\n");
    else
      EXPECT_NE(said.find("array:string:file://"), std::string::npos) << said;
  }
}

}  // namespace
