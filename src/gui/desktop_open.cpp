/*
 * Starts desktop helper programs without waiting for them and reports only their failure through a
 * callback. startDesktopOpener builds a QProcess with the environment meant for started programs,
 * discards its output, and watches errorOccurred and finished. A zero exit only frees the process;
 * a failed start or any other ending frees it and calls the callback. DesktopFileManager chains
 * two openers: first a D-Bus ShowItems call to the file manager, then, if that fails, xdg-open on
 * the file's folder.
 */
#include "gui/desktop_open.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <exception>

#include "common/logger.h"
#include "platform/browser_environment.h"

namespace quenby {

void startDesktopOpener(const QString& program, const QStringList& arguments,
                        std::function<void(const std::string& why)> failed) {
  // The process has no parent. It is freed only by the deleteLater calls in the handlers below,
  // once it has finished or failed to start.
  auto* opener = new QProcess;
  opener->setProgram(program);
  opener->setArguments(arguments);
  // Not the variables the client set for its browser alone.
  QProcessEnvironment environment;
  // Entries without '=' are skipped. The value is everything after the first '=', so "A=b=c" gives
  // key A the value "b=c".
  for (const std::string& entry : environmentForStartedPrograms()) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) continue;
    environment.insert(QString::fromLocal8Bit(entry.substr(0, equals)),
                       QString::fromLocal8Bit(entry.substr(equals + 1)));
  }
  opener->setProcessEnvironment(environment);
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->setStandardErrorFile(QProcess::nullDevice());
  const std::string name = program.toStdString();
  // fail frees the process and then calls the caller's callback. An exception thrown by that
  // callback is logged here rather than escaping the Qt slot.
  auto fail = [opener, failed = std::move(failed)](const std::string& why) {
    opener->deleteLater();
    try {
      failed(why);
    } catch (const std::exception& e) {
      common::programLog(std::string("error:") + e.what());
    } catch (...) {
      common::programLog("error:unknown failure");
    }
  };
  QObject::connect(opener, &QProcess::errorOccurred, opener, [fail, name](QProcess::ProcessError e) {
    // Only a failed start is reported here, because a process that never started never emits
    // finished. Crashes are reported by the finished handler.
    if (e == QProcess::FailedToStart) fail(name + " 无法启动");
  });
  QObject::connect(opener, &QProcess::finished, opener, [opener, fail, name](int code, QProcess::ExitStatus status) {
    if (status == QProcess::NormalExit && code == 0) {
      opener->deleteLater();
      return;
    }
    // A crash counts as a failure too, e.g. "xdg-open 退出码 4" for a non-zero exit code.
    fail(name + " 退出码 " + std::to_string(code));
  });
  opener->start();
}

void DesktopFileManager::showFileLocation(const std::string& file,
                                          std::function<void(const std::string& why)> notShown) {
  const QString path = QString::fromStdString(file);
  const QString folder = QFileInfo(path).absolutePath();
  // --print-reply makes dbus-send wait up to 3000 ms for the answer. A missing file manager
  // therefore ends in a non-zero exit, and that exit starts the xdg-open fallback.
  startDesktopOpener(QStringLiteral("dbus-send"),
                     {"--session", "--print-reply", "--reply-timeout=3000", "--dest=org.freedesktop.FileManager1",
                      "--type=method_call", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                      "array:string:" + QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded), "string:"},
                     [folder, notShown = std::move(notShown)](const std::string& dbusWhy) {
                       startDesktopOpener(QStringLiteral("xdg-open"), {folder},
                                          [dbusWhy, notShown](const std::string& why) {
                                            // Both reasons reach notShown, joined by a comma, e.g.
                                            // "dbus-send 退出码 1,xdg-open 无法启动".
                                            notShown(dbusWhy + "," + why);
                                          });
                     });
}

}  // namespace quenby
