#pragma once
// THttpInteract: the client of the procurement platform's JSON interface over libcurl.
// Every operation posts its request JSON in the envelope (core/envelope.h) to a fixed path
// under the server address and hands the reply text back unchanged; decodeReply reads it.
//
// Transport: HTTP/1.1, keep-alive and cookies on one connection per instance, redirects
// followed, connect time-out 3000 ms, and 5000 ms without a byte moving ends a request.
// HTTPS needs the TLS switch (the session's at creation; setTls at each handshake); peers are
// verified unless the user's ignore-certificate switch ("PathConfig.cfg" third line "true")
// is on.
//
// Every failure (no connection, time-out, status 400 and above, TLS) logs
//   "error:调用接口" + URL + "失败," + reason   and   "info:调用接口" + URL + "返回:" + status line
// and raises InterfaceError, whose message is "调用接口失败"; it tells a server certificate this
// machine could not verify from the other failures. Success logs the "info:" line.
// One instance is used by one thread at a time. With a window's IServerWait in the options, the
// transfer itself runs on that window's worker while the window goes on; everything else (the
// log, the failure, the reply) stays on the calling thread, as without it.
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/user_message.h"
#include "core/envelope.h"
#include "core/server_wait.h"

namespace quenby {

inline constexpr std::string_view kInterfaceFailure = "调用接口失败";

// Its text is the program's own for the user; the reason is for the log.
class InterfaceError : public common::UserMessage {
 public:
  explicit InterfaceError(std::string reason, bool certificateUnverified = false)
      : common::UserMessage(std::string(kInterfaceFailure)),
        reason_(std::move(reason)),
        certificateUnverified_(certificateUnverified) {}
  const std::string& reason() const { return reason_; }
  // The server's certificate was not trusted here (unknown issuer, expired, another name): the
  // user may turn certificate checks off, which no other failure is helped by.
  bool certificateUnverified() const { return certificateUnverified_; }

 private:
  std::string reason_;
  bool certificateUnverified_ = false;
};

struct HttpInteractOptions {
  bool useTls = false;  // the TLS handler is attached: https addresses may be reached
  // Asked at every request (the program's: ignoreCertErrorsSwitch); default: never ignored.
  std::function<bool()> ignoreCertificateErrors;
  // Default: common::programLog.
  std::function<void(std::string_view)> log;
  // Default: common::now() and common::newGuid().
  std::function<std::chrono::system_clock::time_point()> clock;
  std::function<std::string()> newGuid;
  long connectTimeoutMs = 3000;
  long readTimeoutMs = 5000;
  std::string caFile;  // further trusted certificates (PEM), besides the system's
  std::size_t maxReplyBytes = 256u << 20;
  // The window that waits for each request (it must outlive the instance); null: in place.
  IServerWait* wait = nullptr;
};

class THttpInteract {
 public:
  explicit THttpInteract(HttpInteractOptions options = {});
  THttpInteract(HttpInteractOptions options, std::string url);
  ~THttpInteract();
  THttpInteract(const THttpInteract&) = delete;
  THttpInteract& operator=(const THttpInteract&) = delete;

  // Server base address: scheme, host, port and context path, without a trailing "/".
  void SetUrl(std::string value) { FUrl = std::move(value); }
  const std::string& url() const { return FUrl; }
  // Attaches or detaches the TLS handler (the login window does so at every handshake).
  void setTls(bool on) { options_.useTls = on; }
  bool tls() const { return options_.useTls; }

  // Endpoints; each returns the reply text as it came.
  std::string verification(std::string_view serviceIp, std::string_view clientCode);
  void getHandshake();  // reply and failure ignored
  std::string findPassWord(std::string_view loginName, std::string_view loginPwd,
                           std::string_view version = kClientVersion, std::string_view type = "1",
                           std::string_view clientType = "vqn");
  std::string findCaNo(std::string_view keysn, std::string_view curVs = kClientVersion, std::string_view pss = "1",
                       std::string_view vqn = "vqn");
  std::string oauthWeb(std::string_view loginId, std::string_view url);
  std::string getServerDate();
  std::string getTenderList(std::string_view supplierId, std::string_view token);
  std::string getAllRequests(std::string_view packageIdbak, std::string_view supplierId,
                             std::string_view updateVersion);
  std::string getResponseTree(std::string_view packageIdbak, std::string_view supplierId, std::string_view token,
                              std::string_view updateVersion);
  std::string queryTechDeviation(std::string_view packageId, std::string_view supplierOrgId);
  std::string queryQrCode(std::string_view packageId, std::string_view supplierOrgId, std::string_view md5);
  std::string queryQrCodeBytes(std::string_view packageId, std::string_view supplierOrgId, std::string_view md5);
  std::string getVersion();  // empty on any failure
  std::string saveLocalFilePath(std::string_view) { return {}; }
  std::string openBid(std::string_view) { return {}; }

  // The envelope of a request JSON, with this instance's clock and nonce.
  std::string buildRequest(std::string_view json) const;

  // Decodes a reply of the last call. A reply that is not Base64 of JSON logs
  // "error:调用接口" + URL + "失败," + reason and raises InterfaceError.
  ServerReply decodeReply(std::string_view replyText) const;

  // The URL of the last request.
  const std::string& lastUrl() const { return lastUrl_; }

 private:
  struct Transfer;
  std::string httpPost(std::string_view path, const std::string& envelope);
  std::string httpGet(std::string_view path, std::string_view sub);
  void perform(Transfer& t);
  void transfer(Transfer& t) noexcept;  // the part that may run on a worker
  void transferOrThrow(Transfer& t);
  void log(std::string_view text) const;

  HttpInteractOptions options_;
  std::string FUrl;
  std::string lastUrl_;
  void* curl_ = nullptr;  // CURL*, kept for keep-alive and cookies
};

}  // namespace quenby
