#pragma once
// The login window "身份验证窗口": a thin view over LoginController, which the composition root
// builds over the window's dialogs, server wait and frame panel and hands in (attach). It
// forwards its events to the controller, runs its two timers and shows the address list under
// the address edit. Its requests to the server run off its thread: meanwhile it says what it
// waits for at its foot, takes typing, refuses other clicks; "取消" stays and gives the wait up.
#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "core/login_controller.h"
#include "gui/qt_ui.h"
#include "gui/server_wait_qt.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;
class QTimer;
class QListWidget;
class QStatusBar;

namespace quenby {

class LoginWindow : public QDialog, public ILoginView {
  Q_OBJECT
 public:
  // firstArgument: the program's first command-line argument (the web hand-off), handed to
  // the controller when the window shows.
  explicit LoginWindow(std::optional<std::string> firstArgument, QWidget* parent = nullptr);
  ~LoginWindow() override;

  // The controller the window's events go to, built over ui(), serverWait() and the frames in
  // framePanel(); its start-up (FormCreate) runs here. The controller is freed first, then the
  // frames, then the window.
  void attach(LoginController& controller);
  LoginController& controller() { return *controller_; }
  // The window's dialogs, for the controller.
  QtUi& ui() { return ui_; }
  // The controller's server client waits through it (its httpOptions.wait).
  ServerWaitQt& serverWait() { return *wait_; }
  // The program was told to end while the window was open: no main window follows.
  bool terminateRequested() const { return terminateRequested_; }
  // Hosts the signing frames (LoginFrames); the window shows none of them.
  QWidget* framePanel() const { return Panel1_ocx; }
  QWidget* serviceListWindow() const;

  // ILoginView
  std::string text(LoginControl c) const override;
  void setText(LoginControl c, const std::string& text) override;
  void setEnabled(LoginControl c, bool enabled) override;
  void focus(LoginControl c) override;
  void showAccountControls(bool visible) override;
  void showCertificateControls(bool visible) override;
  void showModeSwitch(bool visible) override;
  void showModeMarks(bool account, bool certificate) override;
  void setBanner(const std::string& text) override;
  void setVersionText(const std::string& text) override;
  void setApplicationTitle(const std::string& title) override;
  void showServiceList(const std::vector<ServiceEntry>& services) override;
  void hideServiceList() override;
  bool serviceListShown() const override;
  void startCloseTimer() override;
  void closeWithOk() override;
  void closeWithCancel() override;
  void requestTerminate() override;
  void showRefreshResult(const std::string& text) override;
  void showIgnoreCertificateChoice(bool ticked) override;

 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QLineEdit* edit(LoginControl c) const;
  // Runs a controller handler: failures are logged and shown, never thrown into Qt.
  template <typename F>
  void guarded(F&& f);

  QtUi ui_;
  // The controller's server client waits through it: made with the window, freed last.
  std::unique_ptr<ServerWaitQt> wait_;
  LoginController* controller_ = nullptr;
  std::optional<std::string> firstArgument_;
  bool shownOnce_ = false;
  bool terminateRequested_ = false;

  QLabel *Label6, *Label1, *Label2, *Label4, *Label11, *Label12, *labVersion, *Label8, *labRefresh;
  QPushButton *numlogin, *calogin, *readca, *Label7, *Button2, *Button3;
  QFrame *numlevel, *calevel;
  QLineEdit *edtUserName, *edtPassword, *edtCaNo, *gys, *camm, *ServiceIp;
  QCheckBox* ChkIgnoreCertErrors;  // offered once the server's certificate could not be verified
  QWidget* Panel1_ocx;
  QStatusBar* statusLine_;  // what the window waits for
  QTimer *Timer1, *Timer2;
  QWidget* pnlServicesSel = nullptr;  // the list's window while it is shown
  QListWidget* Lv = nullptr;
};

}  // namespace quenby
