#include "gui/softca_dialogs.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QStringList>

namespace quenby {

std::optional<std::string> askPinDialog(QWidget* parent, const std::string& holder) {
  bool ok = false;
  QString pin = QInputDialog::getText(parent, QStringLiteral("证书登录"),
                                      QStringLiteral("请输入证书“%1”的PIN码：").arg(QString::fromStdString(holder)),
                                      QLineEdit::Password, QString(), &ok);
  if (!ok) return std::nullopt;
  return pin.toStdString();
}

std::optional<size_t> chooseCertificateDialog(QWidget* parent, const std::vector<std::string>& holders) {
  QStringList items;
  for (const std::string& h : holders) items << QString::fromStdString(h);
  bool ok = false;
  QString picked = QInputDialog::getItem(parent, QStringLiteral("选择证书"), QStringLiteral("请选择要使用的证书："),
                                         items, 0, false, &ok);
  if (!ok) return std::nullopt;
  int index = static_cast<int>(items.indexOf(picked));
  if (index < 0) return std::nullopt;
  return static_cast<size_t>(index);
}

}  // namespace quenby
