// Helper of bench/slow-server.sh: the program built through its composition root, offscreen,
// against a platform-sim whose project list, classic outline and hosted response tree answer
// late. For each of the three waits, how long it took from the action until the reply was
// handled and the longest time the window's event loop did not come round meanwhile (a 40 ms
// timer's longest gap).
//   slow_server_stall_bench <simulator address> <program folder>
//   -> "list_wait_ms=.. list_stall_ms=.. outline_wait_ms=.. outline_stall_ms=.. uploads_wait_ms=.. uploads_stall_ms=.."
#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "bench_program.h"
#include "gui/main_window.h"
#include "gui/qt_ui.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

struct Wait {
  qint64 waitMs = -1;  // -1: the reply was not handled within the limit
  qint64 stallMs = 0;
};

// Starts the action and ticks every 40 ms until done() holds.
Wait measure(const std::function<void()>& start, const std::function<bool()>& done) {
  Wait w;
  QElapsedTimer clock;
  qint64 last = 0;
  QTimer tick;
  tick.setInterval(40);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    w.stallMs = std::max(w.stallMs, now - last);
    last = now;
  });
  clock.start();
  tick.start();
  QTimer::singleShot(0, start);
  const bool handled = QTest::qWaitFor(done, 120000);
  const qint64 end = clock.elapsed();
  w.stallMs = std::max(w.stallMs, end - last);
  if (handled) w.waitMs = end;
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: slow_server_stall_bench <simulator address> <program folder>\n");
    return 2;
  }
  const std::string base = argv[1];
  const fs::path folder = argv[2];
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  bench::layProgramFolder(folder);

  bench::QuietUi ui;
  QtUi::Redirect redirect(ui);
  static int qargc = 1;
  static char name[] = "slow_server_stall_bench";
  static char* qargv[] = {name, nullptr};
  ProgramOptions options;
  options.programFolder = folder;
  auto program = buildProgram(qargc, qargv, options);
  bench::signIn(*program, base);
  StartupSteps steps = program->steps();
  steps.createBrowserApp();
  steps.initApplication("政府采购投标客户端");
  int rc = 1;
  QTimer::singleShot(0, [&] {
    MainWindow* w = program->mainWindow();
    QTreeWidget* lv = w ? w->projectList() : nullptr;
    auto trigger = [&](const char* action) {
      if (QAction* a = w->findChild<QAction*>(action)) a->trigger();
    };
    auto click = [&](int index, bool twice) {
      QTreeWidgetItem* row = lv->topLevelItem(index);
      const QPoint at = lv->visualItemRect(row).center();
      QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, at);
      if (twice) QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, at);
    };
    auto inWorkspace = [&] { return w->pageControl()->currentIndex() == 1; };
    if (!w) {
      std::fprintf(stderr, "no main window\n");
    } else {
      // The list's download starts with the window.
      const Wait list = measure([] {}, [&] { return w->shown() && lv->topLevelItemCount() > 1; });
      Wait outline, uploads;
      if (list.waitMs >= 0) {
        // The classic HRPT package by a double click, then back and the hosted one by "上传文件".
        outline = measure([&] { click(0, true); }, inWorkspace);
        trigger("btnPrjList");
        (void)QTest::qWaitFor([&] { return !inWorkspace(); }, 10000);
        uploads = measure(
            [&] {
              click(1, false);
              trigger("btnSaasXY");
            },
            inWorkspace);
      }
      std::printf(
          "list_wait_ms=%lld list_stall_ms=%lld outline_wait_ms=%lld outline_stall_ms=%lld "
          "uploads_wait_ms=%lld uploads_stall_ms=%lld\n",
          static_cast<long long>(list.waitMs), static_cast<long long>(list.stallMs),
          static_cast<long long>(outline.waitMs), static_cast<long long>(outline.stallMs),
          static_cast<long long>(uploads.waitMs), static_cast<long long>(uploads.stallMs));
      std::fflush(stdout);
      if (list.waitMs >= 0 && outline.waitMs >= 0 && uploads.waitMs >= 0)
        rc = 0;
      else
        std::fprintf(stderr, "a step did not end\n");
    }
    if (w) w->close();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  });
  steps.runMainWindow();
  steps.freeMainWindow();
  program.reset();
  return rc;
}
