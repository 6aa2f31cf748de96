// Helper of bench/project-list.sh: the program built through its composition root, offscreen,
// logged in against a platform-sim that lists many projects; reports the process's resident
// memory (VmRSS) and its peak (VmHWM) before the main window, once the list shows, and once
// the first package is open.
//   project_list_memory_bench <simulator address> <program folder>
//   -> "start_rss_kib=.. list_rss_kib=.. list_hwm_kib=.. open_rss_kib=.. open_hwm_kib=.. rows=.. list_ms=.."
#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench_program.h"
#include "gui/main_window.h"
#include "gui/qt_ui.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

// What the program's heap has in use (not what it holds from the system).
long heapInUseKib() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

long statusKib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: project_list_memory_bench <simulator address> <program folder>\n");
    return 2;
  }
  const std::string base = argv[1];
  const fs::path folder = argv[2];
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  bench::layProgramFolder(folder);

  bench::QuietUi ui;
  QtUi::Redirect redirect(ui);
  static int qargc = 1;
  static char name[] = "project_list_memory_bench";
  static char* qargv[] = {name, nullptr};
  ProgramOptions options;
  options.programFolder = folder;
  auto program = buildProgram(qargc, qargv, options);
  // The program folder as start-up leaves it.
  bench::signIn(*program, base);
  StartupSteps steps = program->steps();
  steps.createBrowserApp();
  steps.initApplication("政府采购投标客户端");
  int rc = 1;
  const long startRss = statusKib("VmRSS");
  const auto started = std::chrono::steady_clock::now();
  QTimer::singleShot(0, [&] {
    MainWindow* w = program->mainWindow();
    if (!w || !QTest::qWaitFor([&] { return w->shown(); }, 600000)) {
      std::fprintf(stderr, "the main window did not open\n");
    } else {
      QTest::qWait(500);
      const long listMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
      const long listRss = statusKib("VmRSS"), listHwm = statusKib("VmHWM"), listHeap = heapInUseKib();
      QTreeWidget* lv = w->projectList();
      const int rows = lv->topLevelItemCount();
      if (rows > 1) {
        // The classic HRPT package by a double click, back to the list, then the hosted one
        // by "上传文件", back again, and the classic one once more.
        auto click = [&](int index, bool twice) {
          QTreeWidgetItem* row = lv->topLevelItem(index);
          lv->scrollToItem(row);
          const QPoint at = lv->visualItemRect(row).center();
          QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, at);
          if (twice) QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, at);
        };
        auto trigger = [&](const char* name) {
          if (QAction* a = w->findChild<QAction*>(name)) a->trigger();
        };
        // A package page that never opened would measure the list again: the run fails.
        bool allOpened = true;
        auto opened = [&] {
          if (!QTest::qWaitFor([&] { return w->pageControl()->currentIndex() == 1; }, 60000)) allOpened = false;
          QTest::qWait(1000);
          return statusKib("VmRSS");
        };
        click(0, true);
        const long open1 = opened();
        trigger("btnPrjList");
        click(1, false);
        trigger("btnSaasXY");
        const long open2 = opened();
        trigger("ToolButton4");
        click(0, true);
        const long open3 = opened();
        std::printf(
            "start_rss_kib=%ld list_rss_kib=%ld list_hwm_kib=%ld open_rss_kib=%ld open2_rss_kib=%ld "
            "open3_rss_kib=%ld open_hwm_kib=%ld list_heap_kib=%ld open_heap_kib=%ld rows=%d list_ms=%ld page=%d\n",
            startRss, listRss, listHwm, open1, open2, open3, statusKib("VmHWM"), listHeap, heapInUseKib(), rows, listMs,
            w->pageControl()->currentIndex());
        std::fflush(stdout);
        if (allOpened) {
          rc = 0;
        } else {
          std::fprintf(stderr, "a package's page did not open\n");
        }
      } else {
        std::fprintf(stderr, "the project list is empty\n");
      }
    }
    if (w) w->close();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  });
  steps.runMainWindow();
  steps.freeMainWindow();
  program.reset();
  return rc;
}
