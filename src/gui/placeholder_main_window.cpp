/*
 * Builds the window shown after login: a label with the logged-in user, the server address and the
 * server time taken from DM, and a settings button that opens the settings window under the slot
 * guard. It then logs that the main window opened.
 */
#include "gui/placeholder_main_window.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/dm.h"
#include "gui/qt_ui.h"
#include "gui/settings_window.h"
#include "gui/slot_guard.h"

namespace quenby {

PlaceholderMainWindow::PlaceholderMainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainFrm");
  setWindowTitle(QString::fromUtf8("政府采购供应商投标文件编辑客户端"));
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  // The three values are read from DM once, here; later changes to DM do not update the label.
  auto* who = new QLabel(QString::fromUtf8("已登录：%1\n服务器：%2\n服务器时间：%3")
                             .arg(QString::fromStdString(DM.gUserName), QString::fromStdString(DM.ServiceIp),
                                  QString::fromStdString(DM.serverTime)),
                         central);
  who->setObjectName("loginSummary");
  who->setTextFormat(Qt::PlainText);  // names from the server
  auto* settings = new QPushButton(QString::fromUtf8("设置"), central);
  layout->addWidget(who);
  layout->addWidget(settings);
  layout->addStretch();
  setCentralWidget(central);
  resize(640, 400);
  // Each click builds a QtUi over this window, and runGuarded runs the settings window through it,
  // so a failure there stays inside the guard and does not leave the slot.
  connect(settings, &QPushButton::clicked, this, [this] {
    QtUi ui(this);
    runGuarded(ui, [this] { runSettingsWindow(this); });
  });
  DM.addlog("info:主窗口已打开");
}

}  // namespace quenby
