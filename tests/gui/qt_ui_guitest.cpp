// The dialog seam as Qt shows it: plain-text boxes with the program's button texts, file
// dialogs of our own, and the redirect that tests answer through.
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "gui/qt_ui.h"
#include "support/scripted_ui.h"
#include "support/testutil.h"

using namespace quenby;

namespace {

// Built on the first call and kept for the whole run. argc and argv are static because
// QApplication keeps referring to them for as long as it lives.
QApplication& app() {
  static int argc = 1;
  static char name[] = "qt_ui_guitest";
  static char* argv[] = {name, nullptr};
  static QApplication a(argc, argv);
  return a;
}

// Runs `look` on the modal dialog once it is up (the box's own event loop is running then).
void whenModal(std::function<void(QWidget*)> look) {
  // The zero-delay timer fires only once an event loop runs. That is the modal dialog's own loop,
  // so `look` sees the dialog while the blocking call has not yet returned. Call whenModal before
  // the call that opens the dialog. activeModalWidget() can be null, which is why callers cast and
  // check.
  QTimer::singleShot(0, [look] { look(QApplication::activeModalWidget()); });
}

}  // namespace

TEST(QtUi, BoxesShowServerTextsAsPlainTextWithTheProgramsButtons) {
  app();
  QtUi ui;
  std::string seen;
  whenModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowTitle().toStdString(), "标题");
    seen = box->text().toStdString();
    // Clicking OK ends the box's event loop, so messageBox returns and `seen` can be compared.
    box->button(QMessageBox::Ok)->click();
  });
  ui.messageBox("<b>服务器</b>", "标题", MessageIcon::Error);
  EXPECT_EQ(seen, "<b>服务器</b>");
  // A carriage return alone breaks the line, as the server's guide texts expect.
  whenModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    seen = box->text().toStdString();
    box->button(QMessageBox::Ok)->click();
  });
  // A lone "\r" and a "\r\n" each become one "\n": three lines, two breaks.
  ui.showMessage("一、导入\r二、盖章\r\n三、加密");
  EXPECT_EQ(seen, "一、导入\n二、盖章\n三、加密");

  // NoButton means the box is rejected, as closing it would be. That reads as No for YesNo and
  // Cancel for OkCancel.
  struct Case {
    Buttons buttons;
    QMessageBox::StandardButton press;  // NoButton: the box is closed
    Answer expected;
  } cases[] = {{Buttons::YesNo, QMessageBox::Yes, Answer::Yes},
               {Buttons::YesNo, QMessageBox::No, Answer::No},
               {Buttons::YesNo, QMessageBox::NoButton, Answer::No},
               {Buttons::OkCancel, QMessageBox::Ok, Answer::Ok},
               {Buttons::OkCancel, QMessageBox::NoButton, Answer::Cancel}};
  for (const Case& c : cases) {
    std::vector<std::string> labels;
    whenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      // Labels are gathered before pressing, while the box still exists. They are sorted below so
      // that Qt's layout order of the buttons does not matter.
      for (QAbstractButton* b : box->buttons()) labels.push_back(b->text().toStdString());
      if (c.press == QMessageBox::NoButton)
        box->reject();
      else
        box->button(c.press)->click();
    });
    EXPECT_EQ(ui.ask("继续？", "", c.buttons), c.expected) << int(c.press);
    std::sort(labels.begin(), labels.end());
    if (c.buttons == Buttons::YesNo)
      EXPECT_EQ(labels, (std::vector<std::string>{"否", "是"}));
    else
      EXPECT_EQ(labels, (std::vector<std::string>{"取消", "确定"}));
  }
}

TEST(QtUi, FileDialogsAreOurOwnAndAnswerThePickedFile) {
  app();
  testutil::TempDir dir;
  testutil::writeFile(dir / "bid.pdf", "%PDF-1.4\n");
  QtUi ui;
  whenModal([&](QWidget* w) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    // With DontUseNativeDialog set, the dialog is a Qt widget, which is also what lets
    // activeModalWidget() find it and the test drive it.
    EXPECT_TRUE(dlg->testOption(QFileDialog::DontUseNativeDialog));
    dlg->selectFile(QString::fromStdString((dir / "bid.pdf").string()));
    QMetaObject::invokeMethod(dlg, "accept");
  });
  EXPECT_EQ(ui.openFile("选择文件", "PDF (*.pdf)", dir.path()), dir / "bid.pdf");
  // Closing the folder dialog without a choice must give nullopt, not the start folder.
  whenModal([](QWidget* w) { w->close(); });
  EXPECT_EQ(ui.chooseFolder("选择文件夹", dir.path()), std::nullopt);
}

TEST(QtUi, PinQuestionHidesWhatIsTyped) {
  app();
  QtUi ui;
  whenModal([](QWidget* w) {
    auto* dlg = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->textEchoMode(), QLineEdit::Password);
    dlg->setTextValue("123456");
    dlg->accept();
  });
  // The third argument asks for hidden input, which the check above sees as Password echo mode.
  EXPECT_EQ(ui.askText("证书登录", "PIN", true), std::optional<std::string>("123456"));
}

// A question names outside things (a certificate's holder): its words show as they stand, as
// a screen reader reads them, with no markup read into them.
TEST(QtUi, QuestionsShowTheNamesTheyCarryAsPlainText) {
  app();
  QtUi ui;
  // The holder carries tags and an image reference. If the label read them as rich text, its
  // accessible name would lose the tags, so equality with the raw string shows plain text.
  const std::string holder = "<b>甲</b><font color=red>乙</font><img src=\"file:///etc/hostname\">";
  auto labelSays = [](QWidget* dlg) {
    auto* label = dlg->findChild<QLabel*>();
    if (!label) return std::string("(no label)");
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(label);
    return read ? read->text(QAccessible::Name).toStdString() : std::string("(not accessible)");
  };
  std::string said;
  whenModal([&](QWidget* w) {
    ASSERT_NE(qobject_cast<QInputDialog*>(w), nullptr);
    said = labelSays(w);
    qobject_cast<QInputDialog*>(w)->setTextValue("123456");
    qobject_cast<QInputDialog*>(w)->accept();
  });
  EXPECT_EQ(ui.askText("证书登录", "请输入证书“" + holder + "”的PIN码：", true), std::optional<std::string>("123456"));
  EXPECT_EQ(said, "请输入证书“" + holder + "”的PIN码：");

  std::vector<std::string> offered;
  whenModal([&](QWidget* w) {
    auto* dlg = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    said = labelSays(w);
    for (const QString& item : dlg->comboBoxItems()) offered.push_back(item.toStdString());
    // value(1) picks the second item, so chooseItem must answer index 1.
    dlg->setTextValue(dlg->comboBoxItems().value(1));
    dlg->accept();
  });
  EXPECT_EQ(ui.chooseItem("选择证书", holder, {"甲 (a)", holder + " (b)"}), std::optional<size_t>(1));
  EXPECT_EQ(said, holder);
  EXPECT_EQ(offered, (std::vector<std::string>{"甲 (a)", holder + " (b)"}));
}

// Redirects nest: the innermost live one answers. When `b` ends, `a` answers again.
TEST(QtUi, RedirectAnswersEveryWindowUntilItEnds) {
  app();
  testsupport::ScriptedUi outer, inner;
  QtUi ui;
  {
    QtUi::Redirect a(outer);
    {
      QtUi::Redirect b(inner);
      // One Cancel and one file are queued. The first confirm takes the Cancel and gives false.
      // The second finds the queue empty and gives true.
      inner.answers = {Answer::Cancel};
      inner.files = {std::filesystem::path("/x/y.pdf")};
      EXPECT_FALSE(ui.confirm("删除？", "提示"));
      EXPECT_TRUE(ui.confirm("再删？", "提示"));  // none left: OK
      EXPECT_EQ(ui.openFile("打开"), std::filesystem::path("/x/y.pdf"));
      // asked[3] is the fourth call (confirm, confirm, openFile, saveFile), and its text is the
      // suggested name.
      EXPECT_EQ(ui.saveFile("保存", "a.doc"), std::nullopt);  // none left: cancelled
    }
    outer.answers = {Answer::Ok};
    // The scripted Ok is read against the YesNo buttons shown and becomes Yes.
    EXPECT_EQ(ui.ask("是否？", "", Buttons::YesNo), Answer::Yes);  // OK read as the buttons shown
    ui.showMessage("完成");
  }
  // texts() holds only the questions and messages; the two file calls are not among them.
  EXPECT_EQ(inner.texts(), (std::vector<std::string>{"删除？", "再删？"}));
  EXPECT_EQ(outer.texts(), (std::vector<std::string>{"是否？", "完成"}));
  EXPECT_EQ(inner.asked[3].kind, "saveFile");
  EXPECT_EQ(inner.asked[3].text, "a.doc");
}
