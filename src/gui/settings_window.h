#pragma once
// The settings window "投标文件保存路径(请勿将路径设于桌面！重要)": the bid-document folder, the
// compatibility options and the certificate-error switch. Saving ends the program. A thin view
// over SettingsController.
#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/settings_controller.h"
#include "gui/qt_ui.h"

class QCheckBox;
class QGroupBox;
class QRadioButton;
class QPushButton;

namespace quenby {

class FolderTree;

class SettingsWindow : public QDialog {
  Q_OBJECT
 public:
  // terminate: how the program is told to end after saving; default: quit the event loop
  // (also when it has not started yet).
  explicit SettingsWindow(QWidget* parent = nullptr, std::function<void()> terminate = {});
  ~SettingsWindow() override;

  // The controller behind the window, built over ui(); before the window is shown.
  void attach(SettingsController& controller) { controller_ = &controller; }
  // The window's dialogs, for the controller.
  QtUi& ui() { return ui_; }

  FolderTree* tree() const { return ShellTreeView1; }
  QPushButton* okButton() const { return Button1; }
  bool saved() const { return saved_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Button1Click();
  void chkDPIClick();
  SettingsState state() const;

  QtUi ui_;
  SettingsController* controller_ = nullptr;
  std::function<void()> terminate_;
  bool saved_ = false;
  bool loaded_ = false;
  FolderTree* ShellTreeView1;
  QCheckBox *CheckBox1, *ChkAdmin, *chkDPI, *ChkIgnoreCertErrors;
  QGroupBox* rgDpi;
  QRadioButton* dpiItems[3];
  QPushButton *Button1, *Button2;
};

// Opens the settings window with its controller, modal over the owner; true when the user
// saved (the program then ends, with the bid-document root set to the saved one). The
// composition root makes the one the main window is handed.
class ISettingsWindows {
 public:
  virtual ~ISettingsWindows() = default;
  virtual bool showSettings(QWidget* owner) = 0;
};

// "标书生成文件及PDF文件导出路径设置", opened at the folder last exported to: the folder chosen on
// OK (and remembered for next time in the program's registry); nullopt when cancelled or OK was
// pressed with no folder.
std::optional<std::filesystem::path> runExportBidWindow(QWidget* parent, RegistryStore& registry);

// "加密方式": "ca" for "KEY加密方式", "app" for "手机扫描加密方式"; "0" when the window is
// closed otherwise.
std::string runEncryptionMethodWindow(QWidget* parent);

}  // namespace quenby
