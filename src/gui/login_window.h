#pragma once
// The login window "身份验证窗口": a thin view over LoginController. It forwards its events to
// the controller, runs its two timers and shows the address list under the address edit. Its
// requests to the server run off its thread: meanwhile it says what it waits for at its foot,
// takes typing, refuses other clicks; "取消" stays and gives the wait up.
#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "controls/certificate_authority.h"
#include "core/login_controller.h"
#include "gui/qt_ui.h"
#include "gui/server_wait_qt.h"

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
  // The program's window: the signing frames are hosted in the window's panel over the
  // controls the certificate authority makes. The login fills session and policy.
  LoginWindow(LoginEnvironment env, Session& session, ServerPolicy& policy, std::optional<std::string> firstArgument,
              ICertificateAuthority& ca, QWidget* parent = nullptr);
  // signing: the frames as a whole (tests); nullptr: frames without an authority, which fail
  // to load as with no certificate client installed.
  LoginWindow(LoginEnvironment env, Session& session, ServerPolicy& policy, std::optional<std::string> firstArgument,
              ILoginSigning* signing = nullptr, QWidget* parent = nullptr);
  ~LoginWindow() override;

  LoginController& controller() { return *controller_; }
  // The program was told to end while the window was open: no main window follows.
  bool terminateRequested() const { return terminateRequested_; }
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
  LoginWindow(LoginEnvironment env, Session& session, ServerPolicy& policy, std::optional<std::string> firstArgument,
              ILoginSigning* signing, ICertificateAuthority* ca, QWidget* parent);
  std::unique_ptr<ILoginSigning> ownSigning_;
  // The controller's server client waits through it: made first, freed last.
  std::unique_ptr<ServerWaitQt> wait_;
  std::unique_ptr<LoginController> controller_;
  std::optional<std::string> firstArgument_;
  bool shownOnce_ = false;
  bool terminateRequested_ = false;

  QLabel *Label6, *Label1, *Label2, *Label4, *Label11, *Label12, *labVersion, *Label8, *labRefresh;
  QPushButton *numlogin, *calogin, *readca, *Label7, *Button2, *Button3;
  QFrame *numlevel, *calevel;
  QLineEdit *edtUserName, *edtPassword, *edtCaNo, *gys, *camm, *ServiceIp;
  QWidget* Panel1_ocx;
  QStatusBar* statusLine_;  // what the window waits for
  QTimer *Timer1, *Timer2;
  QWidget* pnlServicesSel = nullptr;  // the list's window while it is shown
  QListWidget* Lv = nullptr;
};

}  // namespace quenby
