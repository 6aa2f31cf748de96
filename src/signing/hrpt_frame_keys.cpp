// THRPTFrm: certificate client version, key number, PIN check, wrapping and unwrapping the
// file key, the phone-scan wrap, certificate validity, adapters and the key-information file.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "common/ascii.h"
#include "common/secret.h"
#include "common/user_message.h"
#include "core/fingerprint.h"
#include "platform/private_folder.h"
#include "signing/cert_reply.h"
#include "signing/host_adapters.h"
#include "signing/hrpt_frame.h"
#include "signing/key_info_file.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {}  // namespace

std::string THRPTFrm::getversion() {
  try {
    // Any exception from the client call or from reading the reply gives an empty version, and so
    // does a reply without data.version.
    CertReply reply(RS_CertSafe1.RS_GetVersion());
    return reply.get("data.version").value_or("");
  } catch (const std::exception&) {
    return {};
  }
}

bool THRPTFrm::GetCarNoEx(std::string& xlh, std::string& gysval) {
  try {
    // gysval is filled from the user list even when the key serial below is missing. The result is
    // true only when data.keySn is present, and any exception ends in false.
    CertReply list(RS_CertSafe1.RS_GetUserList());
    if (auto users = list.get("data.userlist")) gysval = splitUserList(*users).user;
    CertReply sn(RS_CertSafe1.RS_KeyGetKeySn());
    if (auto v = sn.get("data.keySn")) {
      xlh = *v;
      return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

bool THRPTFrm::GetCarNo(std::string& xlh, std::string& gysval) {
  // FUserName is set only by GetDesKey, and FContainerId only by GetDesKey or CheckKey. Until one
  // of them has run in this frame, this reports failure.
  if (FUserName.empty()) {
    ui_.ShowMessage("获取证书用户名失败！");
    return false;
  }
  gysval = FUserName;
  if (FContainerId.empty()) {
    ui_.ShowMessage("获取证书列表失败");
    return false;
  }
  xlh.clear();
  try {
    // This asks for the serial of the remembered container, while GetCarNoEx uses the call that
    // takes no container.
    CertReply sn(RS_CertSafe1.RS_KeyGetKeySnExt(FContainerId));
    if (auto v = sn.get("data.keySn")) {
      xlh = *v;
      return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

std::string THRPTFrm::CheckKey(const std::string& keyval) {
  CertReply list(RS_CertSafe1.RS_GetUserList());
  auto users = list.get("data.userlist");
  // Without a user list there is no container to log in to.
  if (!users) return {};
  // FContainerId is replaced even when the login below fails, so later GetCarNo and GetDecryptKey
  // calls use this container. An empty result stands for every failure, and a serial comes back
  // only after a login answered 0000.
  FContainerId = splitUserList(*users).container;
  CertReply login(RS_CertSafe1.RS_CertLogin(FContainerId, keyval));
  if (login.code() != "0000") return {};
  CertReply sn(RS_CertSafe1.RS_KeyGetKeySn());
  if (sn.code() != "0000") return {};
  return sn.get("data.keySn").value_or("");
}

std::string THRPTFrm::GetDesKey(const std::string& desKey, const std::string&, const std::string&) {
  // A non-empty verdict from the white-list check is the reason for refusing; it is shown, and no
  // key is wrapped.
  if (policy().checkCertWhiteList) {
    std::string verdict = CheckCertInWhiteList();
    if (!verdict.empty()) {
      ui_.ShowMessage(verdict);
      return {};
    }
  }
  CertReply list(RS_CertSafe1.RS_GetUserList());
  auto users = list.get("data.userlist");
  if (!users) return {};
  UserListEntry entry = splitUserList(*users);
  // Both fields are kept for later GetCarNo and GetDecryptKey calls.
  FUserName = entry.user;
  FContainerId = entry.container;
  // An empty password lets the client ask for the PIN itself.
  CertReply login(RS_CertSafe1.RS_CertLogin(FContainerId, ""));
  // Here a reply without a code counts as a failed login, unlike in GetDecryptKey.
  if (!login.hasCode() || login.code() != "0000") return {};
  if (certificateMakerCheck() == Verdict::Stop) return {};
  CertReply cert(RS_CertSafe1.RS_GetCertBase64String(FContainerId, 2));
  std::string certBase64 = cert.get("data.certBase64").value_or("");
  CertReply wrapped(RS_CertSafe1.RS_KeyEncryptData(desKey, certBase64));
  // Only a failed wrap throws; the earlier failures return an empty string, so callers must handle
  // both outcomes.
  if (wrapped.code() != "0000") throw common::UserMessage(wrapped.msg().empty() ? "数字信封加密失败！" : wrapped.msg());
  return wrapped.get("data.encRsKey").value_or("");
}

std::string THRPTFrm::GetDecryptKey(const std::string& endata) {
  if (FContainerId.empty()) {
    ui_.ShowMessage("获取证书列表失败");
    return {};
  }
  // A login is asked for only when the status call does not answer 0000. A login reply that has no
  // code at all still lets the decryption go ahead.
  CertReply status(RS_CertSafe1.RS_KeyStatus(FContainerId));
  if (status.code() != "0000") {
    CertReply login(RS_CertSafe1.RS_CertLogin(FContainerId, ""));
    if (login.hasCode() && login.code() != "0000") return {};
  }
  CertReply plain(RS_CertSafe1.RS_KeyDecryptData(endata, FContainerId));
  // As in GetDesKey, only the decryption step itself throws; the earlier failures return an empty
  // string.
  if (plain.code() != "0000") throw common::UserMessage(plain.msg().empty() ? "数字信封解密失败！" : plain.msg());
  return plain.get("data.rsKey").value_or("");
}

std::string THRPTFrm::GetDesKey_app(const std::string& desKey, const std::string&, const std::string&,
                                    std::string& keySn, std::string& userName) {
  // Clearing first drops whatever an earlier wrap left behind, so a late event from that wrap
  // cannot match the new transaction.
  wipeSecret(cloudResult_);
  wipeSecret(pendingFileKey_);
  pendingTransid_.clear();
  // Whatever happens below, the key and the cloud's answer do not outlive this wrap.
  struct Clear {
    THRPTFrm& f;
    // The destructor runs after the return value has been copied, so returning cloudResult_ at the
    // end still hands back the wrapped key before it is wiped.
    ~Clear() {
      wipeSecret(f.pendingFileKey_);
      wipeSecret(f.cloudResult_);
      f.pendingTransid_.clear();
    }
  } clear{*this};

  // The transaction id ties together the QR code, the event and RS_CloudGetAuth. Without one, the
  // wrap ends with an empty result.
  CertReply trans(RS_CertSafe1.RS_GetTransid("1006"));
  auto transid = trans.get("data.transid");
  if (!transid || transid->empty()) return {};
  CertReply auth(RS_CertSafe1.RS_CloudEncryptAuth(*transid));
  if (auth.code() != "0000") return {};
  // The QR text is a small JSON object carrying the action and authIdent from the authorisation
  // reply.
  std::string qr = "{\"action\":\"" + auth.get("data.action").value_or("") + "\",\"authIdent\":\"" +
                   auth.get("data.authIdent").value_or("") + "\"}";

  // The key and transid are set only from here until the window closes, and that is the only span
  // in which RSAsync1RS_CloudEncAuthEvent acts.
  pendingFileKey_ = desKey;
  pendingTransid_ = *transid;
  {
    PrivateFolder folder(parts_.qrFolder, "quenby-qr-");
    std::string picture = (folder.path() / "qrcode.bmp").string();
    RS_CertSafe1.RS_GreateQRCode(qr, picture);
    std::unique_ptr<IQrCodeWindow> window = ui_.CreateQrCodeWindow(picture);
    // FFormcode lets the event close the window. It is reset on both the normal and the
    // exceptional exit from ShowModal, so the event does not reach a destroyed window.
    FFormcode = window.get();
    try {
      window->ShowModal();
    } catch (...) {
      FFormcode = nullptr;
      throw;
    }
    FFormcode = nullptr;
  }
  // With the window gone, clearing these makes any later event for this transaction be ignored.
  pendingTransid_.clear();
  wipeSecret(pendingFileKey_);

  try {
    // The user details are fetched with the first transaction id, not with the one the event took
    // for the encryption.
    CertReply result(RS_CertSafe1.RS_CloudGetAuth(*transid));
    if (result.code() != "0000") {
      ui_.ShowMessage("获取授权结果失败!");
      return {};
    }
    std::string mobile = result.get("data.mobile").value_or("");
    std::string userID = result.get("data.userID").value_or("");
    std::string name = result.get("data.userName").value_or("");
    if (mobile.empty()) {
      ui_.ShowMessage("手机号读取失败!");
      return {};
    }
    if (name.empty()) {
      ui_.ShowMessage("用户名读取失败!");
      return {};
    }
    if (userID.empty()) {
      ui_.ShowMessage("用户ID读取失败!");
      return {};
    }
    // For example, mobile M and userID U give keySn M-U.
    keySn = mobile + "-" + userID;
    userName = name;
    // cloudResult_ is empty when no matching event arrived or its encryption failed, so an empty
    // return can follow a successful authorisation.
    return cloudResult_;
  } catch (const std::exception&) {
    ui_.ShowMessage("获取授权结果失败!");
    return {};
  }
}

void THRPTFrm::RSAsync1RS_CloudEncAuthEvent(const std::string&, const std::string& transid, const std::string& token,
                                            const std::string&) {
  // Only the wrap that is waiting for this authorisation may use it.
  if (pendingFileKey_.empty() || pendingTransid_.empty() || transid != pendingTransid_) return;
  // Closing the window ends ShowModal in GetDesKey_app, which then goes on to RS_CloudGetAuth.
  if (FFormcode && FFormcode->Showing()) FFormcode->Close();
  try {
    // A fresh transaction id is taken for the encryption itself. Any failure here leaves
    // cloudResult_ empty.
    CertReply trans(RS_CertSafe1.RS_GetTransid("1006"));
    auto newTransid = trans.get("data.transid");
    if (!newTransid || newTransid->empty()) return;
    CertReply wrapped(RS_CertSafe1.RS_CloudEncryptData(pendingFileKey_, *newTransid, token));
    if (wrapped.code() == "0000") {
      if (auto v = wrapped.get("data.encReachKey")) cloudResult_ = *v;
    }
  } catch (const std::exception&) {
    // The wrap then ends without a key and says so.
  }
}

// Failures while reading the user list or the certificate become user messages. The
// certificate-information call is outside any try, so its own exceptions pass through unchanged.
std::string THRPTFrm::getCertDate() {
  std::string container;
  try {
    CertReply list(RS_CertSafe1.RS_GetUserList());
    auto users = list.get("data.userlist");
    if (!users) throw common::UserMessage("CA用户信息读取失败！");
    container = splitUserList(*users).container;
  } catch (const std::exception&) {
    throw common::UserMessage("CA用户信息读取失败！");
  }
  std::string certBase64;
  try {
    CertReply cert(RS_CertSafe1.RS_GetCertBase64String(container, 2));
    certBase64 = cert.get("data.certBase64").value_or("");
  } catch (const std::exception&) {
    throw common::UserMessage("CA证书信息读取失败！");
  }
  CertReply info(RS_CertSafe1.RS_GetCertInfo(certBase64, "6"));
  if (info.code() != "0000") throw common::UserMessage(info.msg().empty() ? "证书有效期读取失败！" : info.msg());
  auto v = info.get("data.info");
  if (!v) throw common::UserMessage("证书有效期读取失败！");
  return *v;
}

std::string THRPTFrm::GetMACAddress() {
  CertReply hw(RS_CertSafe1.RS_HardwareInfo());
  const common::Json* nif = hw.find("data.nif");
  // Either a code other than 0000 or a missing data.nif gives an empty address.
  if (hw.code() != "0000" || !nif) return {};
  std::string result;
  for (const common::Json& adapter : nif->items()) {
    std::string name = common::asciiLower(adapter.text("name"));
    std::string mac = common::asciiUpper(adapter.text("mac"));
    std::string bare = mac;
    // Dashes are removed only to test whether the address has any digits, so an empty or all-dash
    // address is skipped. For example, 00-1A-2B-3C-4D-5E is returned as 00_1A_2B_3C_4D_5E.
    bare.erase(std::remove(bare.begin(), bare.end(), '-'), bare.end());
    if (name.find("virtual") != std::string::npos || name.find("bluetooth") != std::string::npos || bare.empty())
      continue;
    std::replace(mac.begin(), mac.end(), '-', '_');
    result = mac;  // the last usable adapter wins
  }
  return result;
}

std::string THRPTFrm::getMacAddr() {
  // An injected address source takes precedence over the host's own list of adapters.
  return parts_.allAdapterAddresses ? parts_.allAdapterAddresses() : hostAdapterAddresses();
}

KeyInfoMachine THRPTFrm::SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId,
                                         const std::string& encrytypeinfo, bool IsApp, const std::string& aKeySn,
                                         const std::string& aUserName) {
  KeyInfoJsonLayout v;
  v.bidForId = gBidForId;
  v.decryptionType = encrytypeinfo;
  KeyInfoMachine machine;
  // A failed hardware read leaves cpuid empty and hardwareInfo at its default of {}, and the file
  // is still written.
  try {
    CertReply hw(RS_CertSafe1.RS_HardwareInfo());
    if (hw.code() == "0000") {
      machine.cpuid = hw.get("data.cpuid").value_or("");
      if (const common::Json* data = hw.find("data"); data && data->isObject() && data->size() > 0)
        v.hardwareInfo = data->dump();
    }
  } catch (const std::exception&) {
  }
  if (IsApp) {
    v.keySn = aKeySn;
    v.userName = aUserName;
  } else {
    // GetCarNo may show a message and leave keySn or userName empty; the file is written with
    // whatever it filled.
    GetCarNo(v.keySn, v.userName);
  }
  try {
    CertReply version(RS_CertSafe1.RS_GetVersion());
    if (version.code() == "0000") v.caVersion = version.get("data.version").value_or("");
    CertReply ident(RS_CertSafe1.RS_GetKeyIdent());
    if (ident.code() == "0000") v.keyIdent = ident.get("data.keyIdent").value_or("");
  } catch (const std::exception&) {
  }
  // An empty address makes writeKeyInfoWithMachine throw, so no file is written without one.
  machine.mac = GetMACAddress();
  writeKeyInfoWithMachine(
      fs::path(fileName), v, machine.mac, machine.cpuid, parts_.programFolder, [&] { return getMacAddr(); },
      parts_.getMachineInfo);
  // The address and processor id go back to the caller, so they can be checked again at the wrap
  // step.
  return machine;
}

}  // namespace quenby
