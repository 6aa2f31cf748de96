#pragma once
// The program's dialogs (core/ui.h) as Qt shows them: QMessageBox, QFileDialog (never the
// platform's native one) and QInputDialog, modal over a parent window. The only place in the
// program that creates those dialogs.
//
// Tests answer every QtUi at once without dialogs:
//   ScriptedUi answers;                  // tests/support/scripted_ui.h
//   QtUi::Redirect redirect(answers);    // from here on no dialog is shown
#include <QPointer>
#include <QWidget>

#include "core/login_view.h"
#include "core/ui.h"

namespace quenby {

class QtUi : public IUi, public ILoginUi {
 public:
  explicit QtUi(QWidget* parent = nullptr) : parent_(parent) {}

  void showMessage(const std::string& text) override;
  void messageBox(const std::string& text, const std::string& caption, MessageIcon icon) override;
  bool confirm(const std::string& text, const std::string& caption) override;
  Answer ask(const std::string& text, const std::string& caption, Buttons buttons,
             MessageIcon icon = MessageIcon::Question) override;
  std::optional<std::filesystem::path> openFile(const std::string& title, const std::string& filter = {},
                                                const std::filesystem::path& folder = {}) override;
  std::optional<std::filesystem::path> saveFile(const std::string& title, const std::string& suggested = {},
                                                const std::string& filter = {}) override;
  std::optional<std::filesystem::path> chooseFolder(const std::string& title,
                                                    const std::filesystem::path& start = {}) override;
  std::optional<std::string> askText(const std::string& title, const std::string& label, bool secret) override;
  std::optional<size_t> chooseItem(const std::string& title, const std::string& label,
                                   const std::vector<std::string>& items) override;

  // While it lives, every QtUi passes its calls to `to` instead of showing a dialog (tests).
  class Redirect {
   public:
    explicit Redirect(IUi& to);
    ~Redirect();
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

   private:
    IUi* previous_;
  };

 private:
  QPointer<QWidget> parent_;
};

}  // namespace quenby
