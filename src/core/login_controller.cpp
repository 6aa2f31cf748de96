/*
 * Drives the login window, which is in one of three modes held in logintype_: account ("NUM"),
 * certificate ("CA") or web hand-off ("WEB"). The handshake with the address in the edit applies
 * the server's banner, required version, certificate-login setting and size limits to the shared
 * Session and ServerPolicy, and writes the files for the upgrader and the next start. The account
 * or certificate login then goes through the same THttpInteract, which FormCreate makes on first
 * need. FormShow restores the last login, checks the certificate client and the single-instance
 * lock, and may run the web hand-off before the handshake. Messages and boxes go through say and
 * box, which go silent once terminate has run.
 */
#include "core/login_controller.h"

#include <cstdio>

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "common/ascii.h"
#include "common/base64.h"
#include "common/datetime.h"
#include "common/logger.h"
#include "common/secret.h"
#include "common/text.h"
#include "core/compat_flags.h"
#include "core/des_string.h"
#include "core/program_folder.h"
#include "core/settings_files.h"
#include "core/startup.h"
#include "core/version_check.h"
#include "core/web_login_arg.h"
#include "platform/disk_full.h"
#include "platform/instance_lock.h"

namespace quenby {

namespace {

constexpr const char* kNoServerAddress = "请服务器地址";
constexpr const char* kConnectFailed = "服务器连接错误或地址错误!";
constexpr const char* kCannotLogin = "无法登录!";
constexpr const char* kReplyNoCode = "服务器解析字符失败!";
constexpr const char* kLoginReplyNoCode = "用户登录时，服务器解析字符失败!";
constexpr const char* kWrongServerAddress = "服务地址错误，请重新输入服务地址！";
constexpr const char* kSizeLimitError = "获取文件大小参数信息出错，将影响标书加密，请联系管理员！";
constexpr const char* kUpgradePrompt = "请升级程序。选择“确认”立即升级！";
constexpr const char* kUpgradeCaption = "升级提示";
constexpr const char* kVersionError = "服务端版本号获取错误！";

// A settings file the login could not write for want of room: the supplier is told which file,
// as the imports and the encryption tell it, and not only that the login failed.
class SettingsFileFull : public std::runtime_error {
 public:
  // The path is kept beside the message so that cannotLoginText can name the settings file that
  // could not be written.
  explicit SettingsFileFull(std::filesystem::path file)
      : std::runtime_error("no room for " + file.string()), file_(std::move(file)) {}
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// Runs write. A failure that isDiskFull recognises is raised again as SettingsFileFull for this
// file, with the original nested inside it; any other failure passes through unchanged.
template <typename Write>
void writeSettingsFile(const std::filesystem::path& file, Write write) {
  try {
    write();
  } catch (const std::exception& e) {
    if (!isDiskFull(e)) throw;
    std::throw_with_nested(SettingsFileFull(file));
  }
}

// The failure with the system's reason behind it, for the log.
std::string failureDetail(const std::exception& e) {
  std::string text = e.what();
  // rethrow_if_nested throws only when e carries a nested exception, so the text grows one ":
  // reason" per level, for example "no room for <path>: <system reason>". A nested object that is
  // no std::exception adds nothing.
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    text += ": " + failureDetail(inner);
  } catch (...) {
  }
  return text;
}

// What the login window says for a failure of the handshake or the login reply.
std::string cannotLoginText(const std::exception& e) {
  // Only a full settings file gets its own text. Every other failure of the handshake or the login
  // reply, including an undecodable reply, shows kCannotLogin.
  if (const auto* full = dynamic_cast<const SettingsFileFull*>(&e)) return diskFullMessage(full->file());
  return kCannotLogin;
}

std::string unverifiedCertificateMessage(const std::string& address, bool offerChoice) {
  // offerChoice appends the line that points to the ignore-certificate box;
  // explainUnverifiedCertificate passes it only when a certificate switch exists.
  std::string text = "无法验证服务器的证书：" + address + "\r\n本机不信任该服务器的证书（或证书已过期、与地址不符）。";
  if (offerChoice) text += "\r\n如确认地址无误且服务器可信，可勾选地址下方的“忽略证书错误”后继续登录。";
  return text;
}

// A decimal integer as the server sends its limits; nullopt when it is no 32-bit integer.
std::optional<long long> toInteger(const std::string& text) {
  // Leading spaces are skipped and one sign is allowed; after that only digits may follow, so
  // trailing spaces are refused. For example " -12" gives -12, while "12a", "" and "+" give
  // nullopt.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return std::nullopt;
  for (size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return std::nullopt;
  // At most 10 digits keeps stoll well inside long long. A 10-digit value such as 3000000000
  // passes this check but fails the INT_MAX check below.
  if (text.size() - i > 10) return std::nullopt;
  long long v = std::stoll(text.substr(start));
  if (v < INT_MIN || v > INT_MAX) return std::nullopt;
  return v;
}

// Limits below zero mean nothing: they count as 0, which becomes the default.
int limitOrDefault(long long v, int fallback) { return v <= 0 ? fallback : static_cast<int>(v); }

// An upgrader to start: the Linux build's, or one kept with the Windows name.
std::filesystem::path upgraderPath(const std::filesystem::path& folder) {
  // The build's own upgrader is preferred. When its existence cannot be checked, ec is set and
  // exists returns false, so the .exe path is returned without any check of its own.
  auto plain = folder / "upgrading" / "upgrading";
  std::error_code ec;
  if (std::filesystem::exists(plain, ec)) return plain;
  return folder / "upgrading" / "upgrading.exe";
}

}  // namespace

// Joins the "arrayName" of each element of d.attachmentExt.<type> with ";". For example, elements
// "doc" and "pdf" give "doc;pdf". A missing member, or one that is no object or no array, gives an
// empty string.
std::string attachmentTypes(const common::Json& d, const std::string& type) {
  const common::Json* ext = d.member("attachmentExt");
  const common::Json* list = ext && ext->isObject() ? ext->member(type) : nullptr;
  if (!list || !list->isArray()) return {};
  std::string out;
  for (size_t i = 0; i < list->size(); ++i) {
    if (i > 0) out += ";";
    out += (*list)[i].text("arrayName");
  }
  return out;
}

// Returns false only when another copy holds the lock. A lock that could not be created at all
// comes back as true with notLocked filled in, and the program goes on. A null terminal suppresses
// the terminal lines.
bool acquireInstanceLockOrExplain(std::string_view name, const std::filesystem::path& folder, std::FILE* terminal) {
  std::string notLocked;
  if (acquireProgramInstanceLock(name, folder, &notLocked)) {
    // A folder that takes no lock file (read-only) does not stop the program: it only cannot
    // tell another copy over it. Its log may be as unwritable as the folder: the terminal too.
    if (!notLocked.empty()) {
      common::programLog("info:单实例锁文件无法建立,不检查该文件夹上的其他客户端:" + notLocked);
      if (terminal) {
        std::fprintf(terminal, "Quenby: 无法建立锁文件（%s），不检查该文件夹上是否另有客户端在运行。\n",
                     notLocked.c_str());
        std::fflush(terminal);
      }
    }
    return true;
  }
  // Started from a terminal, the user learns there too why nothing else happens.
  if (terminal) {
    // The full path of the lock file is printed so that the user can see which folder the other
    // copy holds.
    const std::string lock = (folder / lockFileName(name)).string();
    std::fprintf(terminal, "Quenby: 启动失败：另一个客户端正在运行（它持有锁文件 %s）。请先关闭它。\n", lock.c_str());
    std::fflush(terminal);
  }
  return false;
}

LoginEnvironment LoginEnvironment::forProgram(const std::filesystem::path& programFolder) {
  // env.launcher points at this object. A function-local static lives until the program exits, so
  // every environment made here can keep the pointer.
  static PosixProcessLauncher launcher;
  LoginEnvironment env;
  env.programFolder = programFolder;
  env.executablePath = quenby::executablePath();
  env.launcher = &launcher;
  // One per user, and one per program folder: two users or two sessions over one program folder
  // would otherwise overwrite each other's working files there.
  env.acquireInstanceLock = [programFolder](std::string_view name) {
    // Both locks must be obtained. The && stops at the first refusal, so the program folder's lock
    // is not tried when the runtime folder's lock is held.
    return acquireInstanceLockOrExplain(name, runtimeFolder(), stderr) &&
           acquireInstanceLockOrExplain(name, programFolder, stderr);
  };
  std::filesystem::path folder = env.programFolder;
  env.download = [folder](const std::string& url) {
    DownloadOptions o;
    // The ignore-certificate setting is read from PathConfig.cfg at each download, so a change
    // made while running applies to the next one. An unreadable setting means certificates are
    // checked.
    o.ignoreCertificateErrors = readIgnoreCertErrorsSetting(folder / std::string(kPathConfigFileName)).value_or(false);
    return downloadBytes(url, o);
  };
  return env;
}

LoginController::LoginController(ILoginView& view, ILoginUi& ui, ILoginSigning& signing, LoginEnvironment env,
                                 Session& session, ServerPolicy& policy)
    : view_(view),
      ui_(ui),
      signing_(signing),
      env_(std::move(env)),
      session_(session),
      policy_(policy),
      title_(kApplicationTitle) {
  // A missing log function falls back to the program log, so log() always writes somewhere unless
  // the options hold an empty function.
  if (!env_.log) env_.log = common::programLog;
}

LoginController::~LoginController() = default;

void LoginController::say(const std::string& text) {
  // Once terminate has run, the window is closing, and messages are dropped instead of being shown
  // over it.
  if (!terminated_) ui_.showMessage(text);
}

void LoginController::box(const std::string& text, const std::string& caption, MessageIcon icon) {
  if (!terminated_) ui_.messageBox(text, caption, icon);
}

void LoginController::log(std::string_view text) {
  if (env_.log) env_.log(text);
}

void LoginController::terminate() {
  // Repeated calls request termination from the view only once.
  if (terminated_) return;
  terminated_ = true;
  view_.requestTerminate();
}

// ---- window life ----------------------------------------------------------------------------

void LoginController::FormCreate() {
  // IsCanAuthWeb_ is cleared again here. A failed registry write is only logged. A new FHT
  // replaces any earlier one, and with it that instance's connection and cookies.
  IsCanAuthWeb_ = false;
  if (env_.registry) {
    try {
      std::string name = std::filesystem::path(env_.executablePath).filename().string();
      env_.registry->writeInteger(kBrowserEmulationKey, name, kBrowserEmulationValue);
    } catch (const std::exception& e) {
      log(std::string("error:") + e.what());
    }
  }
  FHT = std::make_unique<THttpInteract>(env_.httpOptions);
}

void LoginController::FormShow(const std::optional<std::string>& firstArgument) {
  // The order matters: account-mode defaults, the last login, the certificate client's version,
  // the instance lock, the compatibility layer, the web hand-off and finally the handshake. Any
  // step that terminates stops the steps after it.
  if (!FHT) FormCreate();
  // Account login until the last login or the server says otherwise.
  view_.showCertificateControls(false);
  view_.showModeSwitch(false);
  view_.showModeMarks(false, false);
  view_.setVersionText(std::string(kVersionCaption));
  logintype_ = "NUM";

  // The last login.
  if (auto info = readLoginInfo(env_.programFolder)) {
    // "1" is what HandleLoginReply stores for a certificate login. Any other mode restores the
    // user name and the address as an account login.
    if (info->mode != "1") {
      view_.setText(LoginControl::UserName, info->userName);
      view_.setText(LoginControl::ServiceIp, info->serviceIp);
      view_.focus(LoginControl::UserName);
    } else {
      view_.showCertificateControls(true);
      view_.showAccountControls(false);
      logintype_ = "CA";
      view_.setText(LoginControl::ServiceIp, info->serviceIp);
    }
  }

  // A switch left on (by this window earlier, or the settings window) shows, so that it can be
  // turned off here: with it on no failed verification would ever offer it.
  if (env_.certificates && env_.certificates->ignored()) view_.showIgnoreCertificateChoice(true);

  // The certificate client's version, needed at every start.
  session_.caClientVersion.clear();
  try {
    // A certificate client that cannot report its version ends the program before the instance
    // lock is even tried.
    session_.caClientVersion = signing_.hrptVersion();
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    say(traitsOf(Authority::Hrpt).loginLoadFailure);
    terminate();
    return;
  }

  if (!CheckSingleInstance()) return;
  ForceCompatLayer();

  // The web hand-off.
  if (firstArgument && ParseWebLoginArg(*firstArgument)) {
    // The handshake inside the argument parsing may have ended the program, for example through an
    // upgrade or a certificate client failure.
    if (terminated_) return;
    for (auto c : {LoginControl::UserName, LoginControl::Password, LoginControl::CaNo, LoginControl::Supplier,
                   LoginControl::CaPin, LoginControl::ServiceIp, LoginControl::LoginButton})
      view_.setEnabled(c, false);
    logintype_ = "WEB";
    WebLogin();
  }
  if (terminated_) return;

  // The handshake for the address the window starts with.
  if (!view_.text(LoginControl::ServiceIp).empty())
    ServiceIpExit();
  else
    view_.setEnabled(LoginControl::UserName, false);
  view_.hideServiceList();
}

void LoginController::FormActivate() {
  const auto midas = env_.programFolder / std::string(kMidasFileName);
  std::error_code ec;
  if (std::filesystem::exists(midas, ec)) {
    // Read first and delete at once: the script runs from memory, so removing the file
    // cannot race with the shell opening it.
    auto lines = readAnsiLines(midas);
    std::filesystem::remove(midas, ec);
    // Unreadable lines run nothing, but the file has already been removed. The script runs in the
    // program folder, and a failure to start it is only logged.
    if (lines && env_.launcher) {
      std::string script;
      for (const auto& l : *lines) script += l + "\n";
      std::string error;
      if (!env_.launcher->startScript(script, env_.programFolder, &error)) log("error:" + error);
    }
  }
  try {
    // A failure here is logged, and the window carries on.
    ensureClientNumberFile(env_.programFolder);
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
  }
}

bool LoginController::CheckSingleInstance() {
  // With no lock function every start passes. The lock is named after title_, which starts as
  // kApplicationTitle and becomes the server's banner after a successful handshake.
  if (!env_.acquireInstanceLock || env_.acquireInstanceLock(title_)) return true;
  box(std::string(kSecondInstanceMessage), "系统提示", MessageIcon::Error);
  terminate();
  return false;
}

void LoginController::ForceCompatLayer() {
  if (env_.registry) forceCompatLayer(*env_.registry, env_.executablePath);
}

// ---- the handshake ----------------------------------------------------------------------------

void LoginController::ServiceIpExit(bool keepBanner) {
  // A message box of a running handshake lets events through; leaving the edit again then
  // must not start a second handshake inside the first.
  if (terminated_ || inHandshake_) return;
  // Done clears inHandshake_ on every way out of this method, exceptions included, so a failed
  // handshake never blocks later ones.
  inHandshake_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{inHandshake_};
  // handshakeOk_ is set only at the very end of handshakeReply. The limits go back to their
  // defaults (300, 300, 400 and zero for attachments) first, so a failed handshake keeps no limits
  // from an earlier server.
  handshakeOk_ = false;
  if (!FHT) FormCreate();
  view_.hideServiceList();
  if (!keepBanner) view_.setBanner("");
  policy_.totalSizeMb = 300;
  policy_.singleFileSizeMb = 300;
  policy_.subSizeMb = 400;
  policy_.singleAttachmentSizeMb = 0;
  policy_.allAttachmentsSizeMb = 0;
  policy_.attachmentCount = 0;

  const std::string address = view_.text(LoginControl::ServiceIp);
  if (address.empty()) {
    say(kNoServerAddress);
    return;
  }
  session_.setServer(address);
  // The URL and the TLS switch are taken from the session after setServer has been given this
  // address.
  FHT->SetUrl(address);
  FHT->setTls(session_.https);

  std::string reply;
  try {
    // Transport failures and reply failures are caught apart: the first say the address or the
    // certificate is wrong, the second say the login cannot proceed.
    reply = FHT->verification(address, "quenby");
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    if (!explainUnverifiedCertificate(e, address)) say(kConnectFailed);
    return;
  }
  try {
    handshakeReply(reply, address);
  } catch (const std::exception& e) {
    log("error:" + failureDetail(e));
    say(cannotLoginText(e));
  }
}

void LoginController::handshakeReply(const std::string& reply, const std::string& address) {
  ServerReply r = decodeServerReply(reply);  // not Base64 of JSON: "无法登录!"
  // The checks run in order: code present, code "200", then data present. Each failure shows a
  // message and returns without throwing, leaving handshakeOk_ false.
  if (!r.hasCode()) {
    log("error:服务器解析字符失败,没有找到[code]");
    say(kReplyNoCode);
    return;
  }
  if (r.code() != "200") {
    say(r.msg());
    log("error:" + r.msg());
    return;
  }
  if (!r.hasData()) {
    log("error:服务器解析字符失败,没有找到[data]");
    say(kReplyNoCode);
    return;
  }
  common::Json d = r.data();
  // Data that is no object or has no "result" ends the handshake without any message.
  if (!d.isObject() || !d.has("result")) return;
  if (d.text("result") != "true") {
    say(d.text("message"));
    view_.focus(LoginControl::ServiceIp);
    return;
  }

  // The server's banner, also the application's title from now on.
  const std::string banner = d.text("message");
  view_.setBanner(banner);
  shownBanner_ = banner;
  title_ = banner;
  view_.setApplicationTitle(banner);
  view_.setEnabled(LoginControl::UserName, true);
  view_.setVersionText(std::string(kVersionCaption));

  // The version the server requires.
  session_.serverVersionNumber = 0;
  if (d.has("client.quenby.version")) {
    session_.serverVersionText = d.text("client.quenby.version");
    // rfind with start position 0 is a prefix test. A version not starting with "VQN" means the
    // address belongs to some other service, so the address is cleared.
    if (session_.serverVersionText.rfind("VQN", 0) != 0) {
      say(kWrongServerAddress);
      view_.setText(LoginControl::ServiceIp, "");
      return;
    }
    if (!CheckServerVersion()) return;
  }

  // Files for the upgrader and the next start.
  writeSettingsFile(env_.programFolder / std::string(kUpdateUrlFileName), [&] {
    writeUpdateUrl(env_.programFolder, d.text("client.quenby.url"), d.text("client.quenby.fileHash"));
  });
  writeSettingsFile(env_.programFolder / std::string(kLoginInfoFileName),
                    [&] { storeLoginAddress(env_.programFolder, address); });

  // Too old: upgrade or end.
  if (static_cast<double>(kLocalVersionNumber) < static_cast<double>(session_.serverVersionNumber)) {
    // Whether the upgrader starts, fails to start or is declined, the program ends, because an old
    // client may not log in.
    if (!terminated_ && ui_.confirm(kUpgradePrompt, kUpgradeCaption) && env_.launcher) {
      std::string error;
      if (!env_.launcher->start(upgraderPath(env_.programFolder), {}, env_.programFolder, &error))
        log("error:" + error);
    }
    terminate();
    return;
  }

  // Certificate login.
  prepareCertificateLogin(d);
  // prepareCertificateLogin terminates when the signing frame fails to load; no limits are stored
  // then.
  if (terminated_) return;

  // Limits.
  if (!storeSizeLimits(d)) return;
  storeAttachmentLimits(d);
  handshakeOk_ = true;
}

bool LoginController::explainUnverifiedCertificate(const std::exception& failure, const std::string& address) {
  const auto* error = dynamic_cast<const InterfaceError*>(&failure);
  // Only an InterfaceError flagged as an unverified certificate is explained here. False lets the
  // caller show its own message.
  if (!error || !error->certificateUnverified()) return false;
  // The choice first, so that it is there under the message box.
  if (env_.certificates && !terminated_) view_.showIgnoreCertificateChoice(env_.certificates->ignored());
  say(unverifiedCertificateMessage(address, env_.certificates != nullptr));
  return true;
}

void LoginController::ignoreCertificateClick(bool ignore) {
  if (terminated_ || !env_.certificates) return;
  std::string error;
  // kept tells whether the choice went into PathConfig.cfg or lasts only for this run. An error
  // text is logged, but the choice still takes effect.
  const auto kept = env_.certificates->choose(ignore, &error);
  if (!error.empty()) log("error:" + error);
  log(std::string("info:") + (ignore ? "忽略服务器证书错误" : "检查服务器证书") +
      (kept == CertificateSwitch::Kept::InPathConfig ? "(已存入PathConfig.cfg)" : "(本次运行)"));
  if (!ignore) {
    // Checked again at once: an untrusted server says so now, not at the login.
    if (!view_.text(LoginControl::ServiceIp).empty()) ServiceIpExit();
    return;
  }
  // A web hand-off that failed on the certificate keeps its fields locked: it runs again (the
  // handshake switches the mode to the account login's, as it does after a web login).
  const bool webHandOffPending = logintype_ == "WEB" && !IsCanAuthWeb_;
  ServiceIpExit();
  // The hand-off runs again only after the new handshake succeeded. logintype_ is set back to
  // "WEB" because the handshake may have switched it to "NUM".
  if (webHandOffPending && handshakeOk_ && !terminated_) {
    logintype_ = "WEB";
    WebLogin();
  }
}

void LoginController::Label7Click() {
  ServiceIpExit(true);
  if (terminated_) return;
  const std::string address = view_.text(LoginControl::ServiceIp);
  // Takes 8 characters from offset 11 of the log stamp as the time shown with the refresh result.
  const std::string time = common::formatLogStamp(common::localNow()).substr(11, 8);
  // A failed refresh says so under the address; the heading of the server reached before stays.
  if (!handshakeOk_ && !shownBanner_.empty()) view_.setBanner(shownBanner_);
  if (handshakeOk_)
    view_.showRefreshResult("已刷新服务：" + address + "（" + time + "）");
  else
    view_.showRefreshResult("刷新服务失败：" + (address.empty() ? std::string("未填服务器地址") : address) + "（" +
                            time + "）");
}

void LoginController::prepareCertificateLogin(const common::Json& d) {
  // Any value other than "1" forces account mode with both marks off.
  if (d.text("calogin") != "1") {
    numloginClick();
    view_.showModeMarks(false, false);
    return;
  }
  caType_ = Authority(d.text("caType"));
  // An authority this build does not know prepares no signing frame, but the mode switch is still
  // shown. A frame that fails to load ends the program.
  if (caType_.known()) {
    try {
      signing_.prepareFrame(caType_);
      if (caType_.traits().showsKeyNumberAtOnce) view_.setText(LoginControl::CaNo, signing_.bjcaCarNo());
    } catch (const std::exception& e) {
      log(std::string("error:") + e.what());
      say(caType_.traits().loginLoadFailure);
      terminate();
      return;
    }
  }
  view_.showModeSwitch(true);
  // The marks follow the mode the window is already in: account first, certificate second.
  if (logintype_ != "CA")
    view_.showModeMarks(true, false);
  else
    view_.showModeMarks(false, true);
}

bool LoginController::storeSizeLimits(const common::Json& d) {
  struct Limit {
    const char* name;
    int* field;
  } limits[] = {{"totalSize", &policy_.totalSizeMb},
                {"singleSize", &policy_.singleFileSizeMb},
                {"subSize", &policy_.subSizeMb}};
  // A key that is absent keeps the default set by ServiceIpExit. A negative value is stored as 0
  // and logged as 0, and then replaced by the default. For example, totalSize "-5" logs 0 and ends
  // up as 300.
  for (const auto& l : limits) {
    if (!d.has(l.name)) continue;
    auto v = toInteger(d.text(l.name));
    if (!v) {
      say(kSizeLimitError);
      return false;
    }
    *l.field = *v < 0 ? 0 : static_cast<int>(*v);
  }
  log("info: totalSize:" + std::to_string(policy_.totalSizeMb) +
      "; singleSize:" + std::to_string(policy_.singleFileSizeMb) + "; subSize:" + std::to_string(policy_.subSizeMb));
  if (policy_.totalSizeMb == 0) policy_.totalSizeMb = 300;
  if (policy_.singleFileSizeMb == 0) policy_.singleFileSizeMb = 300;
  if (policy_.subSizeMb == 0) policy_.subSizeMb = 400;
  return true;
}

void LoginController::storeAttachmentLimits(const common::Json& d) {
  struct Limit {
    const char* name;
    int* field;
    int fallback;
  } limits[] = {{"singleAttachSize", &policy_.singleAttachmentSizeMb, 300},
                {"allAttachSize", &policy_.allAttachmentsSizeMb, 600},
                {"attachCount", &policy_.attachmentCount, 20}};
  // An absent key keeps the 0 set by ServiceIpExit, not the fallback. A value of 0 or below takes
  // the fallback: attachCount "0" becomes 20, while "15" stays 15.
  for (const auto& l : limits) {
    if (!d.has(l.name)) continue;
    auto v = toInteger(d.text(l.name));
    if (!v) throw std::runtime_error(std::string("attachment limit ") + l.name + " is no number");
    *l.field = limitOrDefault(*v, l.fallback);
  }
  // The type lists are always replaced; they become empty when the server sends none.
  policy_.attachmentTypes01 = attachmentTypes(d, "type01");
  policy_.attachmentTypes02 = attachmentTypes(d, "type02");
  policy_.attachmentTypes03 = attachmentTypes(d, "type03");
}

bool LoginController::CheckServerVersion() {
  auto number = serverVersionNumber(session_.serverVersionText);
  // An unparsable version stops the handshake before any settings file is written, so nothing from
  // this server is stored.
  if (!number) {
    say(kVersionError);
    log("error:服务端版本号获取错误, " + session_.serverVersionText);
    return false;
  }
  session_.serverVersionNumber = static_cast<float>(*number);
  log("info:服务端版本号" + session_.serverVersionText + "," + std::to_string(*number));
  log("info:本地版本号" + std::string(kLocalVersionText));
  return true;
}

// ---- login modes ------------------------------------------------------------------------------

void LoginController::numloginClick() {
  view_.showCertificateControls(false);
  view_.showAccountControls(true);
  logintype_ = "NUM";
  view_.showModeMarks(true, false);
}

void LoginController::caloginClick() {
  view_.showCertificateControls(true);
  view_.showAccountControls(false);
  logintype_ = "CA";
  view_.showModeMarks(false, true);
}

void LoginController::readcaClick() {
  if (terminated_) return;
  try {
    // An authority that reads no key skips the reading; only the key-number field is then checked,
    // which prepareCertificateLogin may already have filled.
    if (caType_.traits().readsKey) {
      signing_.prepareFrame(caType_);
      std::string serial, supplier;
      signing_.readKey(caType_, serial, supplier);
      view_.setText(LoginControl::CaNo, serial);
      view_.setText(LoginControl::Supplier, supplier);
    }
    if (view_.text(LoginControl::CaNo).empty()) say("读取CA失败,请检查CA证书是否正常！");
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    // Any failure shows the Hrpt authority's load-failure text whatever caType_ is, and the
    // program ends.
    say(traitsOf(Authority::Hrpt).loginLoadFailure);
    terminate();
  }
}

std::string LoginController::caLoginToken(const std::string& serial) const {
  // The serial is turned into ANSI text, DES-encrypted to hex with kEnvelopeKeyText and
  // Base64-encoded. CR and LF are then removed so that the token is one line whatever line breaks
  // the encoder inserts. For an authority that reads no key, serial is empty here.
  std::string hex = DesEncryptStringHex(common::utf8ToAnsi(serial), kEnvelopeKeyText);
  std::string token = common::base64Encode(hex);
  std::string oneLine;
  for (char c : token)
    if (c != '\r' && c != '\n') oneLine += c;
  return oneLine;
}

void LoginController::Button2Click() {
  if (terminated_) return;
  if (!FHT) FormCreate();
  view_.hideServiceList();
  const std::string userName = view_.text(LoginControl::UserName);
  std::string password = view_.text(LoginControl::Password);
  // The password, and each derived copy below, gets its own WipeOnExit that lasts until the copy
  // goes out of scope.
  WipeOnExit wipePassword(password);
  const std::string address = view_.text(LoginControl::ServiceIp);
  if (address.empty()) {
    say(kNoServerAddress);
    return;
  }
  session_.setServiceUrls(address);

  std::string reply;
  try {
    // Both "NUM" and "WEB" take the account path; only "CA" uses the key.
    if (logintype_ != "CA") {
      if (userName.empty() || password.empty()) {
        say("用户及密码不能为空!");
        return;
      }
      std::string ansiPassword = common::utf8ToAnsi(password);
      WipeOnExit wipeAnsi(ansiPassword);
      std::string encodedPassword = common::base64Encode(ansiPassword);
      WipeOnExit wipeEncoded(encodedPassword);
      // The user name and the password are each sent as Base64 of their ANSI text.
      reply = FHT->findPassWord(common::base64Encode(common::utf8ToAnsi(userName)), encodedPassword, kClientVersion,
                                "1", "vqn");
    } else {
      if (view_.text(LoginControl::CaNo).empty()) {
        say("登入失败，请先读取CA信息!");
        return;
      }
      std::string pin = view_.text(LoginControl::CaPin);
      WipeOnExit wipePin(pin);
      if (pin.empty()) {
        say("请先输入CA密码!");
        return;
      }
      std::string serial;
      // A signing failure is caught here and ends the program with its own message. The outer
      // catch handles only failures of the request itself.
      try {
        if (caType_.traits().readsKey) {
          signing_.prepareFrame(caType_);
          serial = signing_.checkKey(caType_, pin);
          if (serial.empty()) {
            say("CA用户及密码错误!");
            return;
          }
        }
      } catch (const std::exception& e) {
        log(std::string("error:") + e.what());
        say("电子签章软件加载失败，请重试重装电子签章后重试！");
        terminate();
        return;
      }
      reply = FHT->findCaNo(caLoginToken(serial), kClientVersion, "1", "vqn");
    }
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    if (!explainUnverifiedCertificate(e, address)) say("无法访问政府采购云平台服务!");
    return;
  }

  try {
    // The window closes only when the reply is accepted and the server time has been fetched.
    if (HandleLoginReply(reply, userName)) view_.closeWithOk();
  } catch (const std::exception& e) {
    log("error:" + failureDetail(e));
    say(cannotLoginText(e));
  }
}

void LoginController::Button3Click() {
  view_.hideServiceList();
  view_.closeWithCancel();
}

void LoginController::FormClose() { view_.hideServiceList(); }

// ---- the web hand-off -------------------------------------------------------------------------

bool LoginController::ParseWebLoginArg(const std::string& argument) {
  WebLoginArg arg = parseWebLoginArg(argument);
  // An argument without the web prefix is not logged at all. One that has the prefix but is
  // unusable is logged and ignored.
  if (!arg.prefixed) return false;
  log("info:" + argument);
  if (!arg.usable) return false;
  if (arg.loginId) session_.loginId = *arg.loginId;
  if (arg.url) session_.serverAddress = *arg.url;
  view_.setText(LoginControl::ServiceIp, session_.serverAddress);
  // The address from the argument goes into the edit, and the handshake runs for it at once.
  if (!session_.serverAddress.empty()) ServiceIpExit();
  return !session_.serverAddress.empty() && !session_.loginId.empty();
}

void LoginController::WebLogin() {
  if (terminated_) return;
  if (!FHT) FormCreate();
  std::string reply;
  try {
    // The login id and the address come from the session, where ParseWebLoginArg put them. The
    // empty user name passed below, together with logintype_ "WEB", leaves the login info file as
    // it was.
    reply = FHT->oauthWeb(session_.loginId, session_.serverAddress);
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    if (!explainUnverifiedCertificate(e, session_.serverAddress)) say(kConnectFailed);
    return;
  }
  bool ok = false;
  try {
    ok = HandleLoginReply(reply, "");
  } catch (const std::exception& e) {
    log("error:" + failureDetail(e));
    say(cannotLoginText(e));
  }
  if (ok) {
    // The window closes at the timer's first tick, about a second from now.
    IsCanAuthWeb_ = true;
    view_.startCloseTimer();
  }
}

void LoginController::Timer1Timer() {
  // Ticks before a successful web login do nothing. The fields locked by FormShow are re-enabled
  // as the window closes.
  if (!IsCanAuthWeb_) return;
  view_.closeWithOk();
  setCaControlsEnabled(true);
}

void LoginController::setCaControlsEnabled(bool enabled) {
  for (auto c : {LoginControl::UserName, LoginControl::Password, LoginControl::CaNo, LoginControl::Supplier,
                 LoginControl::CaPin, LoginControl::ServiceIp, LoginControl::LoginButton})
    view_.setEnabled(c, enabled);
}

// ---- the login reply --------------------------------------------------------------------------

bool LoginController::HandleLoginReply(const std::string& reply, const std::string& userName) {
  // Only a failed decode or an unexpected data shape throws; every other refusal returns false
  // after showing a message.
  ServerReply r = decodeServerReply(reply);  // not Base64 of JSON: "无法登录!" by the caller
  if (!r.hasCode()) {
    log("error:用户登录时，服务器解析字符失败,没有找到[code]");
    say(kLoginReplyNoCode);
    return false;
  }
  if (r.code() != "200") {
    say(r.msg());
    log("error:" + r.msg());
    return false;
  }
  if (!r.hasData()) {
    log("error:用户登录时，服务器解析字符失败,没有找到[data]");
    say(kLoginReplyNoCode);
    return false;
  }
  common::Json d = r.data();
  if (!d.isObject()) throw std::runtime_error("the login reply's data is no object");
  // A reply without "result" changes no session field except the timestamp; the login then rests
  // only on the server time.
  if (d.has("result")) {
    const std::string result = d.text("result");
    if (result != "success") {
      box(result, "消息", MessageIcon::Information);
      view_.focus(LoginControl::UserName);
      return false;
    }
    if (!d.has("data.organization.orgName")) {
      say("代理机构名称为空!");
      return false;
    }
    // Taken over together: a reply missing a member changes no login field.
    for (const char* path : {"data.members.userName", "data.members.userId", "data.accessToken"})
      if (!d.has(path)) throw std::runtime_error(std::string("the login reply has no ") + path);
    const std::string orgName = d.text("data.organization.orgName");
    session_.orgName = orgName;
    // The user name is stored as "<orgName>\<member userName>".
    session_.userName = orgName + "\\" + d.text("data.members.userName");
    session_.supplierId = d.text("data.members.userId");
    session_.accessToken = d.text("data.accessToken");
    // An account login stores the typed name, the address and "0"; a certificate login stores an
    // empty name, the address and "1". FormShow reads this back at the next start.
    writeSettingsFile(env_.programFolder / std::string(kLoginInfoFileName), [&] {
      if (logintype_ == "NUM")
        writeLoginInfo(env_.programFolder, {userName, view_.text(LoginControl::ServiceIp), "0"});
      else if (logintype_ == "CA")
        writeLoginInfo(env_.programFolder, {"", view_.text(LoginControl::ServiceIp), "1"});
    });
  }
  if (d.has("timestamp")) session_.loginTime = d.text("timestamp");
  return FetchServerTime();
}

bool LoginController::FetchServerTime() {
  // Cleared first, so any failure leaves it empty. A failed request or decode shows the
  // service-error message; empty data shows the plain one. Both return false, and the window stays
  // open.
  session_.serverTime.clear();
  try {
    ServerReply r = decodeServerReply(FHT->getServerDate());
    if (!r.hasData()) throw std::runtime_error("the server time reply has no data");
    session_.serverTime = r.dataText();
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    say("获取网络时间失败!调服务异常。");
    return false;
  }
  if (session_.serverTime.empty()) {
    say("获取网络时间失败!");
    return false;
  }
  return true;
}

// ---- the address list -------------------------------------------------------------------------

void LoginController::ServiceIpRightButtonClick() {
  view_.hideServiceList();
  // A failed download is reported, but a list that still loaded is shown. With no services in the
  // result, the list from the previous load is kept.
  ServiceListLoad load = loadServiceList(env_.programFolder, env_.download);
  if (load.downloadFailed) say(std::string(kServiceDownloadFailure));
  if (load.services) FServiceJa = *load.services;
  if (!FServiceJa.empty()) view_.showServiceList(FServiceJa);
}

void LoginController::chooseService(const std::string& url) {
  // Choosing an address runs the handshake for it at once.
  view_.setText(LoginControl::ServiceIp, url);
  view_.hideServiceList();
  ServiceIpExit();
}

bool LoginController::Timer2Timer(bool listActive) {
  // Returns whether the list stays shown. A shown list that is no longer active is hidden, and
  // false is returned.
  if (!view_.serviceListShown()) return false;
  if (listActive) return true;
  view_.hideServiceList();
  return false;
}

}  // namespace quenby
