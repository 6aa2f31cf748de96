#pragma once
// What the window tests share: an answerer for the message boxes that show up, the real
// program started offscreen on a folder of its own, and the lines of that folder's log.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"

namespace guitest {

// Answers every message box with `answer` and remembers its caption and text.
struct BoxAnswerer {
  QTimer timer;
  QMessageBox::StandardButton answer = QMessageBox::Ok;
  std::vector<std::pair<std::string, std::string>> seen;  // caption, text
  bool allPlain = true;  // no box read its text as HTML (texts come from the server)
  BoxAnswerer() {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        seen.emplace_back(box->windowTitle().toStdString(), box->text().toStdString());
        allPlain = allPlain && box->textFormat() == Qt::PlainText;
        box->done(answer);
      }
    });
    timer.start();
  }
};

// The program from dist/ with one argument, offscreen, its files in `folder`; its output is
// dropped. The caller ends it (SIGTERM) and waits for it.
inline pid_t startProgram(const std::filesystem::path& folder, const std::filesystem::path& keys,
                          const std::filesystem::path& runtime, const std::string& argument) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QUENBY_PROGRAM_FOLDER", folder.c_str(), 1);
  setenv("QUENBY_SOFTCA_KEYSTORE", keys.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::string exe = std::string(QUENBY_DIST_DIR) + "/Quenby";
  int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);
  dup2(devnull, 2);
  execl(exe.c_str(), exe.c_str(), argument.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// Every line of the program's log files under folder/log, as UTF-8.
inline std::vector<std::string> logLines(const std::filesystem::path& folder) {
  std::vector<std::string> lines;
  std::error_code ec;
  if (!std::filesystem::exists(folder / "log", ec)) return lines;
  for (auto& e : std::filesystem::recursive_directory_iterator(folder / "log", ec)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(common::ansiToUtf8(line));
    }
  }
  return lines;
}

}  // namespace guitest
