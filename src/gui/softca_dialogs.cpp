/*
 * Asks the software CA's two questions through a QtUi over the parent: the PIN as text, the
 * certificate as one of the holders.
 */
#include "gui/softca_dialogs.h"

#include "gui/qt_ui.h"

namespace quenby {

std::optional<std::string> askPinDialog(QWidget* parent, const std::string& holder) {
  return QtUi(parent).askText("证书登录", "请输入证书“" + holder + "”的PIN码：", true);
}

std::optional<size_t> chooseCertificateDialog(QWidget* parent, const std::vector<std::string>& holders) {
  return QtUi(parent).chooseItem("选择证书", "请选择要使用的证书：", holders);
}

}  // namespace quenby
