#pragma once
// What the window tests share: an answerer for the program's dialogs, the real
// program started offscreen on a folder of its own, and the lines of that folder's log.
#include <QApplication>
#include <QMessageBox>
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
#include "gui/qt_ui.h"
#include "support/scripted_ui.h"

namespace guitest {

// Answers every dialog of the program's windows through the dialog seam (no dialog is shown):
// questions with `answer`, file dialogs and the like from the ScriptedUi queues; remembers
// each message box's caption and text.
struct BoxAnswerer : testsupport::ScriptedUi {
  QMessageBox::StandardButton answer = QMessageBox::Ok;
  std::vector<std::pair<std::string, std::string>> seen;  // caption, text
  quenby::QtUi::Redirect redirect{*this};

  void showMessage(const std::string& text) override {
    QString title = QGuiApplication::applicationDisplayName();
    if (title.isEmpty()) title = QCoreApplication::applicationName();
    seen.emplace_back(title.toStdString(), text);
    ScriptedUi::showMessage(text);
  }
  void messageBox(const std::string& text, const std::string& caption, quenby::MessageIcon icon) override {
    seen.emplace_back(caption, text);
    ScriptedUi::messageBox(text, caption, icon);
  }
  bool confirm(const std::string& text, const std::string& caption) override {
    seen.emplace_back(caption, text);
    ScriptedUi::confirm(text, caption);
    return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
  }
  quenby::Answer ask(const std::string& text, const std::string& caption, quenby::Buttons buttons,
                     quenby::MessageIcon icon) override {
    seen.emplace_back(caption, text);
    ScriptedUi::ask(text, caption, buttons, icon);
    bool yes = answer == QMessageBox::Ok || answer == QMessageBox::Yes;
    if (buttons == quenby::Buttons::YesNo) return yes ? quenby::Answer::Yes : quenby::Answer::No;
    return yes ? quenby::Answer::Ok : quenby::Answer::Cancel;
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
