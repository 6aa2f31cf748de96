#pragma once
// The one seam between the program and the user's dialogs: message boxes, questions, file and
// folder choices, a line of text, a choice from a list. Every window and frame host asks
// through it; gui/qt_ui.h implements it with QMessageBox, QFileDialog and QInputDialog, and
// tests answer it without dialogs by setting the next answers (tests/support/scripted_ui.h).
//
//   QtUi ui(this);                                            // in a window, parented to it
//   if (ui.ask("删除该文件？", "", Buttons::YesNo) == Answer::Yes) ...
//   std::optional<std::filesystem::path> pdf = ui.openFile("选择文件", "PDF 格式投标文件 (*.pdf)");
//
// Texts are shown as plain text, never as HTML (many come from the server). An empty caption
// is the application's title. Every call is modal and runs on the main thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quenby {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class Buttons { Ok, OkCancel, YesNo };
// The button pressed; closing the box is Cancel (OkCancel, Ok) or No (YesNo).
enum class Answer { Ok, Cancel, Yes, No };

class IUi {
 public:
  virtual ~IUi() = default;

  // ---- message boxes ----
  // The plain box with the application's title and an OK button.
  virtual void showMessage(const std::string& text) = 0;
  // A box with its caption and icon and an OK button.
  virtual void messageBox(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
  // OK ("确定") and Cancel ("取消"); true for OK.
  virtual bool confirm(const std::string& text, const std::string& caption) = 0;
  // A question with the given buttons.
  virtual Answer ask(const std::string& text, const std::string& caption, Buttons buttons,
                     MessageIcon icon = MessageIcon::Question) = 0;

  // ---- files and folders; nullopt when the user cancels ----
  // filter: "描述 (*.pdf *.PDF)" entries joined by ";;"; empty: all files.
  virtual std::optional<std::filesystem::path> openFile(const std::string& title, const std::string& filter = {},
                                                        const std::filesystem::path& folder = {}) = 0;
  // suggested: the file name (or path) the dialog starts with.
  virtual std::optional<std::filesystem::path> saveFile(const std::string& title, const std::string& suggested = {},
                                                        const std::string& filter = {}) = 0;
  virtual std::optional<std::filesystem::path> chooseFolder(const std::string& title,
                                                            const std::filesystem::path& start = {}) = 0;

  // ---- small questions; nullopt when the user cancels ----
  // A line of text; secret hides what is typed (PINs).
  virtual std::optional<std::string> askText(const std::string& title, const std::string& label, bool secret) = 0;
  // The index of the chosen item.
  virtual std::optional<size_t> chooseItem(const std::string& title, const std::string& label,
                                           const std::vector<std::string>& items) = 0;
};

}  // namespace quenby
