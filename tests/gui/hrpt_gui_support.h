#pragma once
// Shared set-up of the signing widgets' tests: an offscreen QApplication and a program folder
// whose "softca.ini" points at a key store made with the openssl command.
#include <QApplication>
#include <QImage>
#include <filesystem>

#include "platform/softca_fixtures.h"
#include "support/testutil.h"

namespace hrpt_gui {

inline QApplication& app() {
  static int argc = 1;
  static char name[] = "quenby-gui-test";
  static char* argv[] = {name, nullptr};
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// A member to put before any widget member of a fixture.
struct AppFirst {
  AppFirst() { app(); }
};

struct ProgramFolder {
  testutil::TempDir dir;
  bool ok = false;
  explicit ProgramFolder(const std::string& cloud = "") {
    std::filesystem::create_directories(dir / "keys");
    std::filesystem::create_directories(dir / "work");
    ok = softca_fixtures::makeIdentity(dir / "keys", dir / "work", {"alice", "福州测试有限公司", "HRCA", "111111"});
    testutil::writeFile(dir / "softca.ini",
                        "# test key store\nkeystore=keys\n" + (cloud.empty() ? "" : "cloud=" + cloud + "\n"));
    testutil::writeFile(dir / "random.ini", "1234567890\r\n");
  }
  std::filesystem::path path() const { return dir.path(); }
};

// Red pixels (the seal's colour) in a square around a point of an image.
inline int redAround(const QImage& image, QPoint centre, int radius) {
  int red = 0;
  for (int y = centre.y() - radius; y <= centre.y() + radius; ++y)
    for (int x = centre.x() - radius; x <= centre.x() + radius; ++x) {
      if (!image.valid(x, y)) continue;
      QColor c = image.pixelColor(x, y);
      if (c.red() > 150 && c.green() < 110 && c.blue() < 110) ++red;
    }
  return red;
}

}  // namespace hrpt_gui
