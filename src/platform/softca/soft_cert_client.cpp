/*
 * Implements the certificate client's calls as JSON text replies with a code, a message and a data
 * object; "0000" means success. Key and container calls go through the KeySession and the
 * certificate and envelope helpers, and turn each failure into a fixed code and message. Cloud
 * calls post to CloudService and return its text unchanged. RS_CloudEncryptAuth registers an
 * accepted transaction with SoftCertAsync so its answer later arrives as an event.
 */
#include "platform/softca/soft_cert_client.h"

#include "common/base64.h"
#include "common/datetime.h"
#include "common/secret.h"
#include "platform/softca/cms_envelope.h"
#include "platform/softca/key_use.h"
#include "platform/softca/qr_picture.h"
#include "platform/softca/soft_cert_async.h"

namespace quenby::softca {

namespace {

using common::Json;

// Every reply has this shape; data defaults to an empty object.
std::string reply(const std::string& code, const std::string& msg, Json data = Json::object()) {
  Json j = Json::object();
  j.set("code", code);
  j.set("msg", msg);
  j.set("data", std::move(data));
  return j.dump();
}

std::string ok(Json data = Json::object()) { return reply("0000", "成功", std::move(data)); }

Json one(const char* name, const std::string& value) {
  Json j = Json::object();
  j.set(name, value);
  return j;
}

std::string noCertificate() { return reply("1001", "未检测到证书，请插入证书"); }

}  // namespace

SoftCertClient::SoftCertClient(KeySession& session, CloudService cloud, SoftCertAsync* async,
                               std::function<std::string()> hardwareInfo)
    : session_(session), cloud_(std::move(cloud)), async_(async), hardwareInfo_(std::move(hardwareInfo)) {}

std::string SoftCertClient::RS_ConfigParameters(const std::string& cmd, const std::string& val) {
  // Only "bussName" is stored. Any other command is accepted and ignored, and still succeeds.
  if (cmd == "bussName") bussName_ = val;
  return ok();
}

std::string SoftCertClient::RS_GetVersion() { return ok(one("version", Version)); }

std::string SoftCertClient::RS_GetUserList() {
  // Separates no key at all (1001) from a key with no current container, which is reported as a
  // cancelled choice (1004).
  if (!session_.keyInserted()) return noCertificate();
  auto c = session_.current();
  if (!c) return reply("1004", "用户取消了证书选择");
  return ok(one("userlist", c->certificate.subjectName + "||" + c->id));
}

std::string SoftCertClient::RS_KeyGetKeySn() {
  // The current container is asked for only when a key is inserted.
  auto c = session_.keyInserted() ? session_.current() : std::nullopt;
  if (!c) return noCertificate();
  return ok(one("keySn", c->certificate.serialHex));
}

std::string SoftCertClient::RS_KeyGetKeySnExt(const std::string& containerId) {
  auto c = session_.store().find(containerId);
  if (!c) return reply("1007", "证书容器不存在");
  return ok(one("keySn", c->certificate.serialHex));
}

std::string SoftCertClient::RS_CertLogin(const std::string& containerId, const std::string& password) {
  auto c = session_.store().find(containerId);
  if (!c) return reply("1007", "证书容器不存在");
  // Asked by the client itself when the caller gives no PIN: then the client also says why
  // it refuses.
  const bool interactive = password.empty();
  auto refuse = [&](const std::string& code, const std::string& msg) {
    if (interactive) session_.prompt().ShowMessage(msg);
    return reply(code, msg);
  };
  // A certificate that may not log in is refused before any PIN is asked.
  if (auto refusal = refuseKeyUse(c->certificate, KeyUse::Login, common::now())) return refuse("1005", refusal->text);
  std::string pin = password;
  if (interactive) {
    auto asked = session_.prompt().AskPin(c->certificate.subjectName);
    // Cancelling returns 1004 without a message, even though the call is interactive.
    if (!asked) return reply("1004", "用户取消了PIN码输入");
    pin = *asked;
    // The PIN has been copied, so the asked copy is wiped at once; the guard below covers the copy
    // that is used.
    wipeSecret(*asked);
  }
  WipeOnExit wipe(pin);
  try {
    session_.login(c->id, pin);
  } catch (const WrongPin&) {
    return refuse("1003", "PIN码错误");
  } catch (const KeyStoreError& e) {
    return refuse("1007", e.what());
  }
  return ok();
}

std::string SoftCertClient::RS_KeyStatus(const std::string& containerId) {
  if (!session_.store().find(containerId)) return reply("1007", "证书容器不存在");
  // An existing container is either logged in (0000) or not (1002).
  return session_.loggedIn(containerId) ? ok() : reply("1002", "证书未登录");
}

std::string SoftCertClient::RS_GetKeyIdent() {
  auto c = session_.keyInserted() ? session_.current() : std::nullopt;
  if (!c) return noCertificate();
  return ok(one("keyIdent", c->certificate.issuerOrg));
}

std::string SoftCertClient::RS_GetCertBase64String(const std::string& containerId, int) {
  auto c = session_.store().find(containerId);
  if (!c) return reply("1007", "证书容器不存在");
  return ok(one("certBase64", common::base64Encode(c->certificate.der)));
}

std::string SoftCertClient::RS_KeyEncryptData(const std::string& rsKey, const std::string& certBase64) {
  auto der = common::base64Decode(certBase64);
  if (!der || der->empty()) return reply("4001", "加密证书格式错误");
  try {
    CertificateInfo cert = readCertificate(*der);
    if (auto refusal = refuseKeyUse(cert, KeyUse::Encryption, common::now()))
      return reply(refusal->outsideValidity ? "1005" : "2001", refusal->text);
    return ok(one("encRsKey", wrapForCertificate(rsKey, *der)));
  } catch (const KeyStoreError&) {
    return reply("4001", "加密证书格式错误");
  } catch (const EnvelopeError& e) {
    return reply("2001", e.what());
  }
}

std::string SoftCertClient::RS_KeyDecryptData(const std::string& encRsKey, const std::string& containerId) {
  // An unknown container gives 1007; a known one without an unlocked key gives 1002.
  if (!session_.store().find(containerId)) return reply("1007", "证书容器不存在");
  const UnlockedKey* key = session_.key(containerId);
  if (!key) return reply("1002", "证书未登录");
  try {
    return ok(one("rsKey", unwrapWithKey(encRsKey, key->key(), key->certificate())));
  } catch (const EnvelopeError& e) {
    return reply("2002", e.what());
  }
}

std::string SoftCertClient::RS_GetCertInfo(const std::string& certBase64, const std::string& type_) {
  auto der = common::base64Decode(certBase64);
  if (!der || der->empty()) return reply("4001", "证书格式错误");
  try {
    CertificateInfo cert = readCertificate(*der);
    std::string info;
    // Type "6" gives the validity period as "start 至 end"; "1" to "3" give the subject, serial and
    // issuer organisation. Any other type gives 4002.
    if (type_ == "6")
      info = formatValidityTime(cert.notBefore) + " 至 " + formatValidityTime(cert.notAfter);
    else if (type_ == "1")
      info = cert.subjectName;
    else if (type_ == "2")
      info = cert.serialHex;
    else if (type_ == "3")
      info = cert.issuerOrg;
    else
      return reply("4002", "不支持的证书信息类型");
    return ok(one("info", info));
  } catch (const KeyStoreError&) {
    return reply("4001", "证书格式错误");
  }
}

std::string SoftCertClient::RS_HardwareInfo() {
  if (!hardwareInfo_) return reply("1010", "硬件信息读取失败！");
  // The callback's text is returned as is and is not wrapped in the reply shape.
  return hardwareInfo_();
}

std::string SoftCertClient::RS_CheckCertInWhiteList() {
  auto c = session_.keyInserted() ? session_.current() : std::nullopt;
  if (!c) return noCertificate();
  auto listed = session_.store().whiteListed(c->certificate);
  // whiteListed has three outcomes: no list configured (1008), not on the list (1009), or listed.
  if (!listed) return reply("1008", "未配置证书白名单，无法校验证书");
  if (!*listed) return reply("1009", "证书不在白名单中，请联系CA机构");
  return ok();
}

std::string SoftCertClient::RS_GetTransid(const std::string& joinCode) {
  Json body = Json::object();
  body.set("joinCode", joinCode);
  // The service's reply is passed through unchanged, whatever its code.
  return cloud_.post("transid", body);
}

std::string SoftCertClient::RS_CloudEncryptAuth(const std::string& transid) {
  Json body = Json::object();
  body.set("transid", transid);
  std::string text = cloud_.post("auth", body);
  bool accepted = false;
  try {
    // Text that cannot be parsed counts as not accepted, but is still returned to the caller.
    accepted = Json::parse(text).text("code") == "0000";
  } catch (const common::JsonError&) {
  }
  // Only an accepted request is watched, and only when an async watcher was supplied.
  if (async_ && accepted) async_->Watch(transid);
  return text;
}

std::string SoftCertClient::RS_GreateQRCode(const std::string& qrcode, const std::string& path) {
  try {
    // The default scale of 8 pixels per module applies here. Any failure, whether encoding or
    // writing, becomes 3002 with its reason.
    writeQrBmp(qrcode, path);
    return ok();
  } catch (const std::exception& e) {
    return reply("3002", std::string("二维码生成失败: ") + e.what());
  }
}

std::string SoftCertClient::RS_CloudGetAuth(const std::string& transid) {
  Json body = Json::object();
  body.set("transid", transid);
  // Passes the service's reply through unchanged, as the other cloud calls do.
  return cloud_.post("result", body);
}

std::string SoftCertClient::RS_CloudEncryptData(const std::string& reachKey, const std::string& transid,
                                                const std::string& token) {
  Json body = Json::object();
  body.set("reachKey", reachKey);
  body.set("transid", transid);
  body.set("token", token);
  return cloud_.post("encrypt", body);
}

}  // namespace quenby::softca
