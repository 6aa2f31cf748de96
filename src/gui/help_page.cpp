/*
 * Opens the help address read from the program folder with xdg-open and returns without waiting.
 * When no address can be read, a message says so. If the opener later reports a failure, the error
 * is logged together with the URL, and a box gives the address so it can be opened by hand.
 */
#include "gui/help_page.h"

#include <QPointer>

#include <optional>
#include <string>

#include "common/logger.h"
#include "core/help_address.h"
#include "gui/desktop_open.h"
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
  // QPointer: the parent may be gone by the time the failure arrives, and the box then opens with
  // no owner.
  QPointer<QWidget> owner(parent);
  startDesktopOpener(QStringLiteral("xdg-open"), {QString::fromStdString(*address)},
                     [owner, url = *address](const std::string& why) {
                       QtUi ui(owner.data());
                       runGuarded(ui, [&] {
                         common::programLog("error:帮助页未能打开:" + url + "," + why);
                         ui.messageBox(helpPageNotOpenedMessage(url), "", MessageIcon::Information);
                       });
                     });
}

}  // namespace quenby
