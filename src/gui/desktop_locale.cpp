#include "gui/desktop_locale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

#include <cstdlib>
#include <string>

#include "platform/browser_environment.h"

namespace quenby {

QString qtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool installChineseTranslations() {
  auto* app = QCoreApplication::instance();
  if (!app) return false;
  // The program speaks Chinese whatever the session's locale: its own texts are Chinese, and
  // the standard buttons must match them ("确定" beside "取消", not "OK").
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);
  bool any = false;
  for (const char* catalogue : {"qtbase", "qtwebengine"}) {
    auto* translator = new QTranslator(app);
    if (translator->load(chinese, QString::fromLatin1(catalogue), QStringLiteral("_"), qtTranslationsFolder()) &&
        QCoreApplication::installTranslator(translator)) {
      any = true;
    } else {
      delete translator;
    }
  }
  return any;
}

void quietBrowserLogging() {
  if (std::getenv("QT_LOGGING_RULES") || std::getenv("QUENBY_BROWSER_LOG")) return;
  QLoggingCategory::setFilterRules(
      QStringLiteral("qt.webenginecontext.debug=false\n"
                     "qt.webenginecontext.info=false\n"
                     "js.debug=false\njs.info=false"));
  // Chromium's own log lines (warnings about GPU, D-Bus and the like) go to stderr; keep errors.
  if (chromiumFlags().find("--log-level") == std::string::npos) setChromiumFlag("--log-level=3", true);
}

}  // namespace quenby
