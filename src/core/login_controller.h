#pragma once
// The login window's rules, without widgets: the server handshake and version check, the
// three login modes (account, certificate key, web hand-off from the command line), the login
// reply, the server time, the settings files beside the program and the address list. The
// window forwards its events to the handlers below (named after the window's own) and its
// timers call the tick methods.
//
// Once the program has been told to end (second instance, upgrade, a signing control that
// cannot be loaded), a handler goes no further: no more requests, no more messages.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"
#include "core/certificate_switch.h"
#include "core/http_interact.h"
#include "core/login_view.h"
#include "core/server_policy.h"
#include "core/service_list.h"
#include "core/session.h"
#include "platform/process_launcher.h"
#include "platform/registry_store.h"

namespace quenby {

// Texts the window shows.
inline constexpr std::string_view kVersionCaption = "版本:V" QUENBY_VERSION;
inline constexpr std::string_view kSecondInstanceMessage =
    "启动失败！\r\n检查是否已经打开了客户端程序，请全部关闭后重新登入！";

// The program's single-instance lock in `folder`; when another instance holds it, one line on
// `terminal` (may be null) says so and names the lock file.
bool acquireInstanceLockOrExplain(std::string_view name, const std::filesystem::path& folder, std::FILE* terminal);

struct LoginEnvironment {
  std::filesystem::path programFolder;  // settings files, "upgrading", "midas.bat"
  std::string executablePath;           // names the registry values
  RegistryStore* registry = nullptr;
  IProcessLauncher* launcher = nullptr;
  // Takes the single-instance lock of the given name; false when another instance has it.
  std::function<bool(std::string_view name)> acquireInstanceLock;
  // For the window's server client; its address and TLS switch follow each handshake.
  HttpInteractOptions httpOptions;
  // The program's certificate switch, which the window shows ticked while it is on and offers
  // to turn on when the server's certificate cannot be verified; null: no such choice.
  CertificateSwitch* certificates = nullptr;
  // Fetches the address list; throws on failure.
  Downloader download;
  std::function<void(std::string_view)> log;  // default common::programLog

  // The running program's, over its program folder (where the login keeps its files and reads
  // "PathConfig.cfg"): its executable, launcher, locks in the runtime folder and in the
  // program folder. The composition root adds the program's registry and log.
  static LoginEnvironment forProgram(const std::filesystem::path& programFolder);
};

class LoginController {
 public:
  // The controller fills the program's session and the server's limits.
  LoginController(ILoginView& view, ILoginUi& ui, ILoginSigning& signing, LoginEnvironment env, Session& session,
                  ServerPolicy& policy);
  ~LoginController();
  LoginController(const LoginController&) = delete;
  LoginController& operator=(const LoginController&) = delete;

  // ---- the window's events ----
  void FormCreate();
  // The window is shown; firstArgument is the program's first command-line argument.
  void FormShow(const std::optional<std::string>& firstArgument);
  void FormActivate();
  // The handshake: leaving the address edit, a choice from the list. A refresh keeps the
  // heading while it runs, so that a failure's message box is not shown over a blank window.
  void ServiceIpExit(bool keepBanner = false);
  void Label7Click();  // "刷新服务": the handshake again, and what came of it
  void numloginClick();
  void caloginClick();
  void readcaClick();
  void Button2Click();  // "登录"
  void Button3Click();  // "取消"
  void FormClose();
  // "忽略证书错误" ticked or cleared: stored in the certificate switch, and the handshake runs
  // again for the address there is (cleared, it checks the certificate once more); ticked, a web
  // hand-off that has not got through runs again too.
  void ignoreCertificateClick(bool ignore);
  void ServiceIpRightButtonClick();  // opens the address list
  void chooseService(const std::string& url);
  // Timer1, every 1000 ms once started.
  void Timer1Timer();
  // Timer2, every 200 ms while the list is shown; listActive tells whether the list's window
  // is the active one. False when the timer may stop.
  bool Timer2Timer(bool listActive);

  // ---- steps, also for tests ----
  bool CheckServerVersion();
  bool ParseWebLoginArg(const std::string& argument);
  void WebLogin();
  bool HandleLoginReply(const std::string& reply, const std::string& userName);
  bool FetchServerTime();
  bool CheckSingleInstance();
  void ForceCompatLayer();

  const std::string& logintype() const { return logintype_; }
  const std::string& caType() const { return caType_.code(); }
  bool IsCanAuthWeb() const { return IsCanAuthWeb_; }
  bool terminated() const { return terminated_; }
  const std::string& applicationTitle() const { return title_; }
  THttpInteract& http() { return *FHT; }

 private:
  void say(const std::string& text);
  void box(const std::string& text, const std::string& caption, MessageIcon icon);
  void log(std::string_view text);
  void terminate();
  void handshakeReply(const std::string& reply, const std::string& address);
  // A request to the address failed because its certificate could not be verified: says so and
  // offers the way out; false for any other failure, which the caller reports.
  bool explainUnverifiedCertificate(const std::exception& failure, const std::string& address);
  void prepareCertificateLogin(const common::Json& d);
  bool storeSizeLimits(const common::Json& d);
  void storeAttachmentLimits(const common::Json& d);
  std::string caLoginToken(const std::string& serial) const;
  void setCaControlsEnabled(bool enabled);

  ILoginView& view_;
  ILoginUi& ui_;
  ILoginSigning& signing_;
  LoginEnvironment env_;
  Session& session_;
  ServerPolicy& policy_;
  std::unique_ptr<THttpInteract> FHT;

  bool IsCanAuthWeb_ = false;
  Authority caType_;
  std::string logintype_ = "NUM";
  std::string title_;
  std::string shownBanner_;  // the last server heading shown
  bool terminated_ = false;
  bool inHandshake_ = false;
  bool handshakeOk_ = false;  // the last handshake reached the server's limits
  std::vector<ServiceEntry> FServiceJa;
};

// The "arrayName" values of D's "attachmentExt.<type>" array joined by ";".
std::string attachmentTypes(const common::Json& d, const std::string& type);

}  // namespace quenby
