#pragma once
// Bid encryption in the main window: both "标书加密" buttons, the hosted encryption panel
// pnlJM_Saas at the top of the document page, the encrypted mark's pop-up menu ("撤销加密"),
// the tool bars and page control disabled for a run, the progress bar and the step panel.
// A thin view over EncryptionController, which the composition root builds over this panel
// and its dispatcher (attach); the run's reports arrive on the main thread through the
// window's queued calls.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "gui/main_window_page_server.h"
#include "gui/qt_ui.h"
#include "workspace/encryption/encryption_controller.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace quenby {

class MainWindow;
class RegistryStore;

struct EncryptionPanelOptions {
  // Tests: the export-folder window's answer (nullopt: as the window would, cancelled); empty:
  // the real window.
  std::function<std::optional<std::string>()> chooseExportFolder;
};

class EncryptionPanel : public QObject, public IEncryptView {
  Q_OBJECT
 public:
  // registry: the program's, where the export-folder window remembers the last folder.
  EncryptionPanel(MainWindow& window, RegistryStore& registry, EncryptionPanelOptions options = {});
  ~EncryptionPanel() override;

  // The controller outlives nothing of the panel's: a run still going is abandoned before the
  // panel goes (the composition root frees the controller first).
  void attach(EncryptionController& controller) { controller_ = &controller; }
  // The run's steps on the main thread.
  IMainThreadDispatcher& dispatcher() { return dispatcher_; }

  EncryptionController& controller() { return *controller_; }
  QWidget* panel() const { return pnlJM_Saas_; }

  // ---- IEncryptView (main thread) ----
  void showMessage(const std::string& text) override;
  bool confirm(const std::string& text, const std::string& caption) override;
  void showWarning(const std::string& text) override;
  std::string chooseEncryptionMethod() override;
  std::optional<std::string> showExportFolderWindow() override;
  void setRunning(bool running) override;
  void setStepText(const std::string& text) override;
  void setProgress(int position, int maximum) override;
  void setControlVisible(EncryptControl control, bool visible) override;
  void setControlEnabled(EncryptControl control, bool enabled) override;
  void highlightEncryptButton() override;
  void showHostedEncryptPage() override;
  void setEncryptPanel(const EncryptPanel& panel) override;

 protected:
  // A press in the empty path edit starts the hosted run.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  template <typename F>
  void guarded(F&& f);
  void buildPanel();
  void connectButtons();
  QAction* action(const char* name) const;

  MainWindow& window_;
  RegistryStore& registry_;
  EncryptionPanelOptions options_;
  QtUi ui_;
  QtMainThreadDispatcher dispatcher_;
  EncryptionController* controller_ = nullptr;
  QPointer<QWidget> pnlJM_Saas_;
  QLabel* Label6_ = nullptr;
  QLineEdit* jmoutpath_ = nullptr;
  QPushButton *JMNEW_ = nullptr, *JMPath_ = nullptr, *CXJMNEW_ = nullptr;
};

}  // namespace quenby
