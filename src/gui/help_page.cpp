#include "gui/help_page.h"

#include <QPointer>
#include <QProcess>

#include <optional>
#include <string>

#include "common/logger.h"
#include "core/help_address.h"
#include "gui/qt_ui.h"
#include "gui/slot_guard.h"

namespace quenby {

void openHelpPage(const std::filesystem::path& programFolder, QWidget* parent) {
  QtUi ui(parent);
  std::optional<std::string> address = readHelpAddress(programFolder);
  if (!address) {
    ui.showMessage(std::string(kNoHelpAddress));
    return;
  }
  // The desktop's opener tells whether a browser took the page only by its exit code, and it
  // may wait for the browser to close: it is watched, never waited for. Unparented, so that
  // closing the window never takes a browser down with it.
  auto* opener = new QProcess;
  opener->setProgram(QStringLiteral("xdg-open"));
  opener->setArguments({QString::fromStdString(*address)});
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->setStandardErrorFile(QProcess::nullDevice());
  QPointer<QWidget> owner(parent);
  auto notOpened = [owner, opener, url = *address](const std::string& why) {
    opener->deleteLater();
    QtUi ui(owner.data());
    runGuarded(ui, [&] {
      common::programLog("error:帮助页未能打开:" + url + "," + why);
      ui.messageBox(helpPageNotOpenedMessage(url), "", MessageIcon::Information);
    });
  };
  QObject::connect(opener, &QProcess::errorOccurred, opener, [notOpened](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) notOpened("xdg-open 无法启动");
  });
  QObject::connect(opener, &QProcess::finished, opener, [opener, notOpened](int code, QProcess::ExitStatus status) {
    if (status == QProcess::NormalExit && code == 0) {
      opener->deleteLater();
      return;
    }
    notOpened("xdg-open 退出码 " + std::to_string(code));
  });
  opener->start();
}

}  // namespace quenby
