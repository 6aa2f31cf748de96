// The browser reference for the report benchmark: Qt WebEngine loads an HTML table and prints
// it to PDF (A4), as the client prints its deviation pages. The browser is started once; each
// iteration loads the page and prints it.
//
//   print_html_bench HTML OUTPUT.pdf ITERATIONS
// prints "chromium_ms=<median>". Run offscreen: QT_QPA_PLATFORM=offscreen,
// QTWEBENGINE_DISABLE_SANDBOX=1 when running as root.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Waits for one signal with a time-out; false when it timed out.
template <typename Signal>
bool WaitFor(QWebEnginePage& page, Signal signal, int timeoutMs) {
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] { loop.exit(1); });
  QObject::connect(&page, signal, &loop, [&] { loop.exit(0); });
  timer.start(timeoutMs);
  return loop.exec() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: print_html_bench HTML OUTPUT.pdf ITERATIONS\n");
    return 2;
  }
  const QString htmlPath = QString::fromLocal8Bit(argv[1]);
  const QString output = QString::fromLocal8Bit(argv[2]);
  const int iterations = std::max(1, atoi(argv[3]));
  QFile file(htmlPath);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const QString html = QString::fromUtf8(file.readAll());

  QWebEnginePage page;
  const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
  // Warm the browser up once so that process start-up is not counted.
  page.setHtml(QStringLiteral("<html><body>warm</body></html>"));
  if (!WaitFor(page, &QWebEnginePage::loadFinished, 60000)) {
    std::fprintf(stderr, "browser did not start\n");
    return 1;
  }

  std::vector<double> times;
  for (int i = 0; i < iterations; ++i) {
    QElapsedTimer timer;
    timer.start();
    page.setHtml(html, QUrl::fromLocalFile(htmlPath));
    if (!WaitFor(page, &QWebEnginePage::loadFinished, 60000)) {
      std::fprintf(stderr, "page did not load\n");
      return 1;
    }
    bool printed = false;
    QEventLoop loop;
    QObject::connect(&page, &QWebEnginePage::pdfPrintingFinished, &loop, [&](const QString&, bool success) {
      printed = success;
      loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    page.printToPdf(output, layout);
    loop.exec();
    QObject::disconnect(&page, &QWebEnginePage::pdfPrintingFinished, &loop, nullptr);
    if (!printed) {
      std::fprintf(stderr, "printing failed\n");
      return 1;
    }
    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  std::printf("chromium_ms=%.2f\n", times[times.size() / 2]);
  return 0;
}
