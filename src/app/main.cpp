// Quenby: the bid client. Start-up and shut-down.
#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8("政府采购供应商投标文件编辑客户端"));
  for (int i = 1; i < argc; ++i)
    if (QString(argv[i]) == "--quit") QTimer::singleShot(0, &app, &QApplication::quit);
  return app.exec();
}
