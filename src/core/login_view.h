#pragma once
// What the login controller needs of its window, of the user and of the signing frames. The
// Qt window implements the first two; the frame host the third; tests use fakes.
#include <string>
#include <vector>

#include "core/authority.h"
#include "core/service_list.h"
#include "core/ui.h"

namespace quenby {

// The login window's controls the controller reads, fills, enables and focuses.
enum class LoginControl {
  UserName,     // edtUserName
  Password,     // edtPassword
  CaNo,         // edtCaNo (read-only)
  Supplier,     // gys (read-only)
  CaPin,        // camm
  ServiceIp,    // ServiceIp
  LoginButton,  // Button2
};

class ILoginView {
 public:
  virtual ~ILoginView() = default;

  virtual std::string text(LoginControl c) const = 0;
  virtual void setText(LoginControl c, const std::string& text) = 0;
  virtual void setEnabled(LoginControl c, bool enabled) = 0;
  // Focuses the control when it can take the focus (visible and enabled).
  virtual void focus(LoginControl c) = 0;

  // Label1, edtUserName, Label2, edtPassword.
  virtual void showAccountControls(bool visible) = 0;
  // Label4, edtCaNo, readca, Label11, gys, Label12, camm.
  virtual void showCertificateControls(bool visible) = 0;
  // The mode switch labels "账号登录" and "CA登录".
  virtual void showModeSwitch(bool visible) = 0;
  // The marks under the chosen mode (numlevel, calevel).
  virtual void showModeMarks(bool account, bool certificate) = 0;
  // Label6, centred in the window.
  virtual void setBanner(const std::string& text) = 0;
  virtual void setVersionText(const std::string& text) = 0;
  virtual void setApplicationTitle(const std::string& title) = 0;

  // The drop-down list of server addresses under the address edit.
  virtual void showServiceList(const std::vector<ServiceEntry>& services) = 0;
  virtual void hideServiceList() = 0;
  virtual bool serviceListShown() const = 0;

  // Starts the 1000 ms timer (Timer1) that calls LoginController::Timer1Timer.
  virtual void startCloseTimer() = 0;
  // Ends the modal run with OK or with cancel.
  virtual void closeWithOk() = 0;
  virtual void closeWithCancel() = 0;
  // Tells the application to end: the modal run ends without OK and no main window follows.
  virtual void requestTerminate() = 0;
  // What "刷新服务" did, shown beside the address until the next refresh.
  virtual void showRefreshResult(const std::string& text) { (void)text; }
  // The choice "忽略证书错误" under the address, ticked as given: shown ticked from the start
  // whenever the switch is on, else offered once the server's certificate could not be
  // verified; it stays until the window closes.
  virtual void showIgnoreCertificateChoice(bool ticked) { (void)ticked; }
};

// Messages and confirmations for the user.
class ILoginUi {
 public:
  virtual ~ILoginUi() = default;
  // The plain message box of the application.
  virtual void showMessage(const std::string& text) = 0;
  virtual void messageBox(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
  // OK and Cancel; true for OK.
  virtual bool confirm(const std::string& text, const std::string& caption) = 0;
};

// The signing frames the login window hosts (at most one per authority). Every operation may
// throw when the authority's control cannot be created or fails; the controller then shows
// that authority's load-failure message and ends the program.
class ILoginSigning {
 public:
  virtual ~ILoginSigning() = default;
  // Creates the "HRPT" frame when absent (whatever the server's authority) and returns the
  // certificate client's version.
  virtual std::string hrptVersion() = 0;
  // Frees the frames of the other authorities and creates this one's when absent.
  virtual void prepareFrame(const Authority& ca) = 0;
  // "BJCA": the serial number of the inserted key.
  virtual std::string bjcaCarNo() = 0;
  // Authorities whose frame reads keys: serial number and supplier of the inserted key; false when none.
  virtual bool readKey(const Authority& ca, std::string& serial, std::string& supplier) = 0;
  // The same authorities: logs in to the key with the PIN; the serial number, empty on failure.
  virtual std::string checkKey(const Authority& ca, const std::string& pin) = 0;
};

}  // namespace quenby
