/*
 * Talks to the server over HTTP with libcurl. Each endpoint builds a JSON envelope and calls
 * httpPost or httpGet, which fill a Transfer and hand it to perform. perform runs transferOrThrow
 * either on the calling thread or through the options' wait object, which can give the wait up.
 * transferOrThrow configures the instance's single curl handle, whose in-memory cookies persist
 * across requests, and collects the reply through callbacks that enforce a size cap, an idle read
 * time-out and the give-up flag. Any failure is recorded as text, and httpPost and httpGet then
 * log it and raise InterfaceError.
 */
#include "core/http_interact.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "common/datetime.h"
#include "common/logger.h"
#include "common/random.h"

namespace quenby {

namespace {

constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
constexpr long kMaxRedirects = 15;
// A backstop beyond the idle time-out, so that no request can run for ever.
constexpr long kWholeRequestLimitMs = 300000;

// curl_global_init must run once before any handle is made; call_once keeps that true even when
// instances are built on several threads.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Collapses each pair of slashes to one, left to right: "a//b" gives "a/b" and "a///b" gives
// "a//b". Only the path part goes through here, so the scheme's "//" in FUrl is left alone.
std::string replaceDoubleSlashes(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      out += '/';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// What the window shows while it waits for the request of that path.
std::string_view waitTextOf(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> texts[] = {
      {"rf_verification", "正在连接服务器……"},
      {"qryProjectInfo", "正在连接服务器……"},
      {"rf_findPassWord", "正在登录……"},
      {"rf_findCaNo", "正在登录……"},
      {"rf_oauthWeb", "正在登录……"},
      {"rf_getServerDate", "正在获取服务器时间……"},
      {"rf_getTenderList", "正在获取项目列表……"},
      {"rf_getAllRequests", "正在获取投标文件目录……"},
      {"rf_getResponseTree", "正在获取应答文件目录……"},
      {"rf_queryTechDeviation", "正在下载偏离表模板……"},
      {"rf_queryQrCode", "正在获取报价二维码……"},
  };
  // The first substring match in table order wins; a path listed nowhere gets the generic waiting
  // text.
  for (const auto& [name, text] : texts)
    if (path.find(name) != std::string_view::npos) return text;
  return "正在等待服务器答复……";
}

}  // namespace

// Holds one request's inputs, results and progress state. It lives on the requesting method's
// stack and reaches the worker and the curl callbacks by pointer.
struct THttpInteract::Transfer {
  std::string url;
  std::string_view waitText;
  const std::string* postBody = nullptr;  // nullptr: GET
  // Read from the options on the calling thread: the worker touches no option that can change.
  bool useTls = false;
  bool verify = true;
  const std::atomic<bool>* stop = nullptr;  // the window gave the wait up
  bool stopped = false;
  // results
  long status = 0;
  std::string statusLine;
  std::string body;
  std::string failure;  // empty on success
  bool certificateUnverified = false;
  // progress
  std::chrono::steady_clock::time_point lastMove;
  curl_off_t lastDown = 0, lastUp = 0;
  bool idleTimeout = false;
  bool tooLarge = false;
  long readTimeoutMs = 0;
  std::size_t maxBytes = 0;
  CURL* curl = nullptr;
};

THttpInteract::THttpInteract(HttpInteractOptions options) : options_(std::move(options)) {
  initCurlOnce();
  curl_ = curl_easy_init();
  if (!curl_) throw std::runtime_error("cannot create the HTTP client");
  // Empty option callbacks get defaults here, so later code calls them without checking.
  if (!options_.ignoreCertificateErrors) options_.ignoreCertificateErrors = [] { return false; };
  if (!options_.log) options_.log = common::programLog;
  if (!options_.clock) options_.clock = [] { return common::now(); };
  if (!options_.newGuid) options_.newGuid = [] { return common::newGuid(); };
  // Cookies live as long as the instance, in memory.
  curl_easy_setopt(static_cast<CURL*>(curl_), CURLOPT_COOKIEFILE, "");
}

THttpInteract::THttpInteract(HttpInteractOptions options, std::string url) : THttpInteract(std::move(options)) {
  SetUrl(std::move(url));
}

THttpInteract::~THttpInteract() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

// A throwing log sink is swallowed, so logging never turns a finished request into a failure.
void THttpInteract::log(std::string_view text) const {
  try {
    options_.log(text);
  } catch (...) {
  }
}

std::string THttpInteract::buildRequest(std::string_view json) const {
  return buildEnvelope(json, options_.clock(), options_.newGuid());
}

void THttpInteract::perform(Transfer& t) {
  t.useTls = options_.useTls;
  t.verify = !options_.ignoreCertificateErrors();
  // Without a wait object, the transfer runs right here on the calling thread.
  if (!options_.wait) return transfer(t);
  // stop lives on this frame. The window's give-up callback sets it, and the progress callback
  // polls it through t.stop to abort the transfer.
  std::atomic<bool> stop{false};
  t.stop = &stop;
  try {
    options_.wait->run(
        t.waitText, [this, &t] { transfer(t); }, [&stop] { stop = true; });
  } catch (const ServerWaitAbandoned&) {
    // The abandonment is logged and rethrown, so the caller sees ServerWaitAbandoned rather than
    // an InterfaceError.
    log("info:调用接口" + t.url + "已放弃,窗口已关闭");
    throw;
  }
}

// Every exception is turned into failure text, so none escapes whichever thread runs the transfer;
// the requesting method raises afterwards.
void THttpInteract::transfer(Transfer& t) noexcept {
  try {
    transferOrThrow(t);
  } catch (const std::exception& e) {
    t.failure = e.what();
  } catch (...) {
    t.failure = "transfer failed";
  }
}

void THttpInteract::transferOrThrow(Transfer& t) {
  CURL* c = static_cast<CURL*>(curl_);
  t.curl = c;
  t.readTimeoutMs = options_.readTimeoutMs;
  t.maxBytes = options_.maxReplyBytes;
  // The idle clock starts now, and the progress callback keeps resetting it until the request
  // starts going out.
  t.lastMove = std::chrono::steady_clock::now();

  curl_easy_setopt(c, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Without TLS, only plain http is allowed, both for the request and for every redirect target.
  const char* protocols = t.useTls ? "http,https" : "http";
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kWholeRequestLimitMs);
  // NOSIGNAL keeps libcurl from using signals for its time-outs, as needed when the transfer runs
  // on a worker thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, t.verify ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, t.verify ? 2L : 0L);
  if (!options_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.caFile.c_str());

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: text/html, */*");
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Connection: Keep-Alive");
  // An empty "Expect:" header stops libcurl from sending "Expect: 100-continue" and waiting before
  // the POST body.
  headers = curl_slist_append(headers, "Expect:");
  if (t.postBody) {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps only this pointer, not a copy, so the envelope must outlive curl_easy_perform;
    // the pointer is cleared right after it.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, t.postBody->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.postBody->size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  curl_easy_setopt(
      c, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t n, void* user) -> size_t {
        auto* tr = static_cast<Transfer*>(user);
        std::string_view line(data, size * n);
        // When redirects are followed, every response's status line passes here, and the last one
        // kept is the final reply's.
        if (line.substr(0, 5) == "HTTP/") {
          while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
          tr->statusLine.assign(line);
        }
        tr->lastMove = std::chrono::steady_clock::now();
        return size * n;
      });
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* user) -> size_t {
        auto* tr = static_cast<Transfer*>(user);
        // Returning fewer bytes than given makes libcurl abort with a write error, and tooLarge
        // marks the reason. Example: with maxBytes 1000 and 900 bytes already held, a 200-byte
        // chunk aborts the transfer.
        if (tr->body.size() + size * n > tr->maxBytes) {
          tr->tooLarge = true;
          return 0;
        }
        tr->body.append(data, size * n);
        return size * n;
      });
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // The read time-out: no byte moving for readTimeoutMs once connected ends the request.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(
      c, CURLOPT_XFERINFOFUNCTION, +[](void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) -> int {
        auto* tr = static_cast<Transfer*>(user);
        // A nonzero return aborts the transfer, and stopped marks the reason for the result check.
        if (tr->stop && tr->stop->load()) {
          tr->stopped = true;
          return 1;
        }
        auto now = std::chrono::steady_clock::now();
        // Until the request starts going out (a new or a reused connection
        // alike), the connect time-out is the one that counts.
        curl_off_t started = 0;
        curl_easy_getinfo(tr->curl, CURLINFO_PRETRANSFER_TIME_T, &started);
        // Any change in the upload or download byte count counts as movement.
        if (started == 0 || dlnow != tr->lastDown || ulnow != tr->lastUp) {
          tr->lastDown = dlnow;
          tr->lastUp = ulnow;
          tr->lastMove = now;
          return 0;
        }
        auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - tr->lastMove).count();
        // Example: with readTimeoutMs at 30000, 30 s without a new byte since the last movement
        // ends the request as a read time-out.
        if (idle >= tr->readTimeoutMs) {
          tr->idleTimeout = true;
          return 1;
        }
        return 0;
      });
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  // errbuf lives on this frame, so the handle's pointer to it is cleared right after perform. The
  // header list and body pointers are cleared too, because they are freed or go out of scope
  // before the handle is used again.
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.status);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
  curl_slist_free_all(headers);

  if (rc != CURLE_OK) {
    // A nonzero connect time shows whether the whole-request limit struck after connecting (a read
    // time-out) or before (a connect time-out).
    curl_off_t connected = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected);
    // The checks run in this order, so a give-up beats a time-out, and a time-out beats an
    // oversized reply.
    if (t.stopped) {
      t.failure = "given up";
    } else if (t.idleTimeout || (rc == CURLE_OPERATION_TIMEDOUT && connected != 0)) {
      t.failure = "Read timed out.";
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      t.failure = "Connect timed out.";
    } else if (t.tooLarge) {
      t.failure = "reply larger than " + std::to_string(t.maxBytes) + " bytes";
    } else {
      t.failure = *errbuf ? errbuf : curl_easy_strerror(rc);
      // Only a failed peer verification marks the certificate as unverified, and that flag is
      // carried into InterfaceError.
      t.certificateUnverified = rc == CURLE_PEER_FAILED_VERIFICATION;
    }
  } else if (t.status >= 400) {
    // A completed transfer with a status of 400 or more still fails. Its text is the status line,
    // or "HTTP status 404" and the like when no line was seen.
    t.failure = t.statusLine.empty() ? "HTTP status " + std::to_string(t.status) : t.statusLine;
  }
}

std::string THttpInteract::httpPost(std::string_view path, const std::string& envelope) {
  Transfer t;
  t.url = FUrl + "/" + std::string(path);
  t.waitText = waitTextOf(path);
  t.postBody = &envelope;
  // The URL is kept so decodeReply can name it when the reply fails to decode.
  lastUrl_ = t.url;
  perform(t);
  if (!t.failure.empty()) {
    log("error:调用接口" + t.url + "失败," + t.failure);
    // On failure the status line is logged too, after the error.
    log("info:调用接口" + t.url + "返回:" + t.statusLine);
    throw InterfaceError(t.failure, t.certificateUnverified);
  }
  log("info:调用接口" + t.url + "返回:" + t.statusLine);
  return std::move(t.body);
}

std::string THttpInteract::httpGet(std::string_view path, std::string_view sub) {
  Transfer t;
  // Example: path "quote/qryProjectInfo/333" with an empty sub gives "quote/qryProjectInfo/333/",
  // keeping the trailing slash.
  t.url = FUrl + "/" + replaceDoubleSlashes(std::string(path) + "/" + std::string(sub));
  t.waitText = waitTextOf(path);
  lastUrl_ = t.url;
  perform(t);
  if (!t.failure.empty()) {
    log("error:调用接口" + t.url + "失败," + t.failure);
    // Unlike httpPost, a GET logs only its failure, not the status line.
    throw InterfaceError(t.failure, t.certificateUnverified);
  }
  return std::move(t.body);
}

ServerReply THttpInteract::decodeReply(std::string_view replyText) const {
  try {
    // A malformed reply is logged against the last requested URL and rethrown as InterfaceError,
    // so callers handle one error type for transport and format alike.
    return decodeServerReply(replyText);
  } catch (const ReplyFormatError& e) {
    log("error:调用接口" + lastUrl_ + "失败," + e.what());
    throw InterfaceError(e.what());
  }
}

// --- endpoints -----------------------------------------------------------------------------

std::string THttpInteract::verification(std::string_view serviceIp, std::string_view clientCode) {
  // The handshake runs first on every call, and getHandshake swallows its failure.
  getHandshake();
  return httpPost("spi/v1/client/rf_verification",
                  buildRequest(requestJson({{"siteUrl", serviceIp}, {"clientCode", clientCode}}, true)));
}

void THttpInteract::getHandshake() {
  try {
    httpGet("quote/qryProjectInfo/333", "");
  } catch (const std::exception&) {
    // The handshake only wakes the server; its failure never stops what follows.
  }
}

std::string THttpInteract::findPassWord(std::string_view loginName, std::string_view loginPwd, std::string_view version,
                                        std::string_view type, std::string_view clientType) {
  return httpPost("spi/v1/client/rf_findPassWord", buildRequest(requestJson({{"loginName", loginName},
                                                                             {"loginPwd", loginPwd},
                                                                             {"version", version},
                                                                             {"type", type},
                                                                             {"clientType", clientType}})));
}

std::string THttpInteract::findCaNo(std::string_view keysn, std::string_view curVs, std::string_view pss,
                                    std::string_view vqn) {
  const std::string oneLine = removeCrLf(keysn);
  return httpPost("spi/v1/client/rf_findCaNo",
                  buildRequest(requestJson({{"keysn", oneLine}, {"cur_vs", curVs}, {"pss", pss}, {"vqn", vqn}})));
}

std::string THttpInteract::oauthWeb(std::string_view loginId, std::string_view url) {
  return httpPost("spi/v1/client/rf_oauthWeb", buildRequest(requestJson({{"loginId", loginId}, {"url", url}})));
}

std::string THttpInteract::getServerDate() {
  // The body is a fixed JSON text with an empty supplier id, not a requestJson result.
  return httpPost("spi/v1/tenderFile/rf_getServerDate", buildRequest("{\"gSupplierId\":\"\"}"));
}

std::string THttpInteract::getTenderList(std::string_view supplierId, std::string_view token) {
  return httpPost("spi/v1/tenderFile/rf_getTenderList",
                  buildRequest(requestJson({{"supplierOrgId", supplierId}, {"token", token}})));
}

std::string THttpInteract::getAllRequests(std::string_view packageIdbak, std::string_view supplierId,
                                          std::string_view updateVersion) {
  return httpPost("spi/v1/tenderFile/rf_getAllRequests",
                  buildRequest(requestJson(
                      {{"packageId", packageIdbak}, {"supplierOrgId", supplierId}, {"updateVersion", updateVersion}})));
}

std::string THttpInteract::getResponseTree(std::string_view packageIdbak, std::string_view supplierId,
                                           std::string_view token, std::string_view updateVersion) {
  return httpPost("spi/v1/tenderFile/rf_getResponseTree", buildRequest(requestJson({{"packageId", packageIdbak},
                                                                                    {"supplierOrgId", supplierId},
                                                                                    {"updateVersion", updateVersion},
                                                                                    {"token", token}})));
}

std::string THttpInteract::queryTechDeviation(std::string_view packageId, std::string_view supplierOrgId) {
  return httpPost("spi/v1/tenderFile/rf_queryTechDeviation",
                  buildRequest(requestJson({{"packageId", packageId}, {"supplierOrgId", supplierOrgId}})));
}

std::string THttpInteract::queryQrCode(std::string_view packageId, std::string_view supplierOrgId,
                                       std::string_view md5) {
  return httpPost("spi/v1/tenderFile/rf_queryQrCode",
                  buildRequest(
                      requestJson({{"packageId", packageId}, {"supplierOrgId", supplierOrgId}, {"md5", md5}})));
}

std::string THttpInteract::queryQrCodeBytes(std::string_view packageId, std::string_view supplierOrgId,
                                            std::string_view md5) {
  return httpPost("spi/v1/tenderFile/rf_queryQrCodeBytes",
                  buildRequest(
                      requestJson({{"packageId", packageId}, {"supplierOrgId", supplierOrgId}, {"md5", md5}})));
}

std::string THttpInteract::getVersion() {
  try {
    // Any failure, whether transport or status, gives an empty string instead of an exception.
    return httpGet("/ordo-cxf/basic/version", "");
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace quenby
