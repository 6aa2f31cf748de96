#pragma once
// The program's dialogs answered without dialogs: set the next answers, run the code, then
// read what was asked. With QtUi::Redirect (gui/qt_ui.h) it answers every window's dialogs.
//
//   testsupport::ScriptedUi ui;
//   ui.answers = {Answer::Cancel};            // the first question is cancelled, later ones OK/Yes
//   ui.files = {dir / "bid.pdf"};             // the next file dialog picks this file
//   ... EXPECT_EQ(ui.texts(), std::vector<std::string>{"删除该文件？"});
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ui.h"

namespace testsupport {

class ScriptedUi : public quenby::IUi {
 public:
  struct Asked {
    std::string kind;  // "message", "confirm", "ask", "openFile", "saveFile", "chooseFolder", "askText", "chooseItem"
    std::string caption;
    std::string text;  // the message, or the dialog's label
  };
  std::vector<Asked> asked;
  // Where each file dialog (openFile, saveFile, chooseFolder) was opened, in order: the folder
  // given, or the suggested path of a save dialog.
  std::vector<std::filesystem::path> dialogStarts;

  // Taken in order; when none is left every question is answered OK (confirm, OkCancel) or Yes.
  std::deque<quenby::Answer> answers;
  // For openFile, saveFile and chooseFolder in order; none left: cancelled.
  std::deque<std::optional<std::filesystem::path>> files;
  // For askText in order; none left: cancelled.
  std::deque<std::optional<std::string>> textAnswers;
  // For chooseItem in order; none left: the first item.
  std::deque<std::optional<size_t>> items;

  // The texts of the message boxes and questions, in order.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Asked& a : asked)
      if (a.kind == "message" || a.kind == "confirm" || a.kind == "ask") out.push_back(a.text);
    return out;
  }

  void showMessage(const std::string& text) override { asked.push_back({"message", "", text}); }
  void messageBox(const std::string& text, const std::string& caption, quenby::MessageIcon) override {
    asked.push_back({"message", caption, text});
  }
  bool confirm(const std::string& text, const std::string& caption) override {
    asked.push_back({"confirm", caption, text});
    quenby::Answer a = next(quenby::Answer::Ok);
    return a == quenby::Answer::Ok || a == quenby::Answer::Yes;
  }
  quenby::Answer ask(const std::string& text, const std::string& caption, quenby::Buttons buttons,
                     quenby::MessageIcon) override {
    asked.push_back({"ask", caption, text});
    quenby::Answer a = next(buttons == quenby::Buttons::YesNo ? quenby::Answer::Yes : quenby::Answer::Ok);
    // The answer in the terms of the buttons shown.
    if (buttons == quenby::Buttons::YesNo) {
      if (a == quenby::Answer::Ok) return quenby::Answer::Yes;
      if (a == quenby::Answer::Cancel) return quenby::Answer::No;
    } else {
      if (a == quenby::Answer::Yes) return quenby::Answer::Ok;
      if (a == quenby::Answer::No) return quenby::Answer::Cancel;
    }
    return a;
  }
  std::optional<std::filesystem::path> openFile(const std::string& title, const std::string& filter,
                                                const std::filesystem::path& folder) override {
    asked.push_back({"openFile", title, filter});
    dialogStarts.push_back(folder);
    return nextFile();
  }
  std::optional<std::filesystem::path> saveFile(const std::string& title, const std::string& suggested,
                                                const std::string&) override {
    asked.push_back({"saveFile", title, suggested});
    dialogStarts.push_back(suggested);
    return nextFile();
  }
  std::optional<std::filesystem::path> chooseFolder(const std::string& title,
                                                    const std::filesystem::path& start) override {
    asked.push_back({"chooseFolder", title, start.string()});
    dialogStarts.push_back(start);
    return nextFile();
  }
  std::optional<std::string> askText(const std::string& title, const std::string& label, bool) override {
    asked.push_back({"askText", title, label});
    if (textAnswers.empty()) return std::nullopt;
    std::optional<std::string> t = textAnswers.front();
    textAnswers.pop_front();
    return t;
  }
  std::optional<size_t> chooseItem(const std::string& title, const std::string& label,
                                   const std::vector<std::string>& list) override {
    asked.push_back({"chooseItem", title, label});
    if (items.empty()) return list.empty() ? std::nullopt : std::optional<size_t>(0);
    std::optional<size_t> i = items.front();
    items.pop_front();
    return i;
  }

 private:
  quenby::Answer next(quenby::Answer otherwise) {
    if (answers.empty()) return otherwise;
    quenby::Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::optional<std::filesystem::path> nextFile() {
    if (files.empty()) return std::nullopt;
    std::optional<std::filesystem::path> f = files.front();
    files.pop_front();
    return f;
  }
};

}  // namespace testsupport
