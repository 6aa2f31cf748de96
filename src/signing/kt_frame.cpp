/*
 * Drives two controls for one signing frame. The document control shows the PDF, sets which seal
 * tools appear and reports placed and removed seals. The certificate control picks the single
 * inserted certificate, wraps or unwraps the file key in an envelope and reads certificate fields.
 * The frame connects itself to the document control on construction and disconnects on
 * destruction, and stamp events flow through sealReported to the main frame's callbacks.
 * FHardwareInfo is read once, reused by getFirstMac and getAllMac, and read again by
 * SaveKeyInfoFile; selectCertificate must succeed before an envelope call, since it sets
 * textCertID and logs in.
 */
#include "signing/kt_frame.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <stdexcept>

#include "common/ascii.h"
#include "common/json.h"
#include "common/logger.h"
#include "common/user_message.h"
#include "core/fingerprint.h"
#include "signing/key_info_file.h"

namespace quenby {

namespace {

constexpr size_t kCertIdLength = 38;  // a braced GUID

std::string lastCertId(const std::string& userList) {
  // For example, a list name||id whose id is a 38-character braced GUID gives that id; a list of
  // 38 characters or fewer is returned whole.
  return userList.size() > kCertIdLength ? userList.substr(userList.size() - kCertIdLength) : userList;
}

// The holders of a user list "name||id&&name||id", for the log: the refusal alone does not
// tell the user which keys to pull.
std::string holdersOf(const std::string& userList) {
  // For example, A||id1&&B||id2 gives A、B. Empty entries, such as the one after a trailing &&, are
  // skipped, and the loop ends once at passes the end.
  std::string out;
  for (size_t at = 0; at <= userList.size();) {
    size_t end = userList.find("&&", at);
    if (end == std::string::npos) end = userList.size();
    std::string entry = userList.substr(at, end - at);
    if (!entry.empty()) out += (out.empty() ? "" : "、") + entry.substr(0, entry.find("||"));
    at = end + 2;
  }
  return out;
}

}  // namespace

// Each reference is bound from parts_, and a missing control or window throws before Connect, so
// no frame is connected without all three.
TKTCAFrm::TKTCAFrm(KtFrameParts parts)
    : parts_(std::move(parts)),
      KTSEDocAxEx1(parts_.KTSEDocAxEx1 ? *parts_.KTSEDocAxEx1 : throw ControlNotInstalled("凯特CA电子签章控件未安装")),
      KTSOF1(parts_.KTSOF1 ? *parts_.KTSOF1 : throw ControlNotInstalled("凯特CA证书控件未安装")),
      ui_(parts_.ui ? *parts_.ui : throw std::invalid_argument("signing frame without a window")) {
  KTSEDocAxEx1.Connect(this);
}

// Disconnecting keeps the control from calling back into the destroyed frame.
TKTCAFrm::~TKTCAFrm() { KTSEDocAxEx1.Connect(nullptr); }

void TKTCAFrm::SetToolButtonVis() {
  KTSEDocAxEx1.SetSealToolVis(true);
  KTSEDocAxEx1.SetToolButtonVis(kKtToolButtons);
}

void TKTCAFrm::DelSaveDlg(bool isDel) { KTSEDocAxEx1.DelSaveDlg(isDel ? 1 : 0); }

bool TKTCAFrm::loadPDFDocument(const std::string& sFileName) {
  SetToolButtonVis();
  KTSEDocAxEx1.SetOutMode(1);
  // The control reports a loaded document with -1. The seal tools and FPdfFile are set whatever
  // the answer.
  bool loaded = KTSEDocAxEx1.LoadPDFDocument(sFileName) == -1;
  if (loaded) {
    // Showing the document from its top; the document is open whatever this answers.
    try {
      KTSEDocAxEx1.GoToPdfPos(KTSEDocAxEx1.GetCurPDFLeftTopPos());
    } catch (const std::exception&) {
    }
  }
  SetSealTools(1);
  FPdfFile = sFileName;
  return loaded;
}

void TKTCAFrm::SetSealTools(int bVis) {
  if (bVis == 0) {
    KTSEDocAxEx1.SetSealToolVis(false);
    return;
  }
  const OpenPackage* package = parts_.package;
  // Values other than 0 and 1 change nothing, and without a package, or with an encrypted one, the
  // tools stay as they were.
  if (bVis != 1 || !package || package->encrypted()) return;
  KTSEDocAxEx1.SetSealToolVis(true);
  switch (policy().sealTools) {
    case SealTools::PhoneAndKey: KTSEDocAxEx1.SetSealToolButtonVis(kKtSealButtonsBoth); break;
    case SealTools::PhoneOnly: KTSEDocAxEx1.SetSealToolButtonVis(kKtSealButtonsPhone); break;
    case SealTools::KeyOnly: KTSEDocAxEx1.SetSealToolButtonVis(kKtSealButtonsKey); break;
  }
  // In the hosted workflow seals are placed only in the seal step.
  if (package->hosted() && package->hostedStep() != HostedStep::Seal) {
    // This replaces the buttons the policy chose above.
    KTSEDocAxEx1.SetSealToolVis(true);
    KTSEDocAxEx1.SetSealToolButtonVis(kKtSealButtonsHosted);
  }
}

bool TKTCAFrm::EnableToolsmenu(int setval) {
  SetSealTools(setval);
  return true;
}

int TKTCAFrm::CloseDocument() {
  KTSEDocAxEx1.CloseDocument();
  FPdfFile.clear();
  return 0;
}

int TKTCAFrm::CloseAll() { return CloseDocument(); }

bool TKTCAFrm::GetStartXY(std::string& startXY, int& curPage) {
  startXY = KTSEDocAxEx1.GetCurPDFLeftTopPos();
  // The text before the first comma is read as a page counted from zero, so a head of 0 gives
  // curPage 1. An empty or non-numeric head gives curPage 0 and false.
  std::string head = startXY.substr(0, startXY.find(','));
  int page = 0;
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), page);
  if (head.empty() || ec != std::errc() || end != head.data() + head.size()) {
    curPage = 0;
    return false;
  }
  curPage = page + 1;
  return true;
}

// The end position is read the same way as the start, from the current left-top position.
bool TKTCAFrm::GetEndXY(std::string& endXY, int& curPage) { return GetStartXY(endXY, curPage); }

int TKTCAFrm::GoToPdfPos(const std::string& Value) {
  KTSEDocAxEx1.GoToPdfPos(Value);
  return 1;
}

bool TKTCAFrm::SetHint(const std::string& Value) {
  FHint = Value;
  return true;
}

std::string TKTCAFrm::GetHint() const { return FHint; }

bool TKTCAFrm::Is_Sign(const std::string& fileName) {
  // Loading here replaces whatever document the control shows and closes it afterwards, without
  // clearing FPdfFile.
  KTSEDocAxEx1.SetOutMode(4);
  KTSEDocAxEx1.LoadPDFDocument(fileName);
  bool sealed = KTSEDocAxEx1.GetSealCount(0) > 0;
  KTSEDocAxEx1.CloseDocument();
  return sealed;
}

// Counts seals in the document already loaded and leaves it open.
bool TKTCAFrm::Is_Sign_noclose(const std::string&) { return KTSEDocAxEx1.GetSealCount(0) > 0; }

// Does nothing and reports 1.
int TKTCAFrm::WaterMark(const std::string&, const std::string&, const std::string&) { return 1; }

void TKTCAFrm::sealReported(bool placed) {
  // The document the workspace opened, whatever the control shows.
  std::string path = FHint;
  // The document is exported to FHint before the main frame is told, so the callbacks find the
  // file with the seal change in it.
  KTSEDocAxEx1.SetDocSignType(1);
  KTSEDocAxEx1.DealFileExport(path);
  ISealCallbacks* main = parts_.mainFrm;
  if (!main) return;
  // Hosted packages go to the saas callbacks. Without a main frame the export still happens, but
  // nothing is reported.
  if (parts_.package && parts_.package->hosted()) {
    if (placed)
      main->signaturesaas(path, FPriceFile);
    else
      main->delsignaturesaas(path, FPriceFile);
  } else {
    if (placed)
      main->signature(path, FPriceFile);
    else
      main->delsignature(path, FPriceFile);
  }
}

void TKTCAFrm::KTSEDocAxEx1DealStampEnd() { sealReported(true); }
void TKTCAFrm::KTSEDocAxEx1UnStampEvent() { sealReported(false); }

void TKTCAFrm::message(const std::string& controlText, const std::string& fallback) {
  ui_.ShowMessage(controlText.empty() ? fallback : controlText);
}

bool TKTCAFrm::selectCertificate() {
  std::string list = KTSOF1.SOF_GetUserList();
  if (list.empty()) {
    message(KTSOF1.SOF_GetReturnString(), "未检测到证书，请插入证书");
    return false;
  }
  // && separates entries, so its presence means more than one certificate is inserted; the holders
  // go only to the log.
  if (list.find("&&") != std::string::npos) {
    common::programLog("error:不能多个证书，插入的证书：" + holdersOf(list));
    ui_.ShowMessage("不能多个证书");
    return false;
  }
  textCertID = lastCertId(list);
  // A non-zero code is shown together with the control's return string.
  int rc = KTSOF1.SOF_Login("", "");
  if (rc != 0) {
    ui_.ShowMessage("返回值=" + std::to_string(rc) + KTSOF1.SOF_GetReturnString());
    return false;
  }
  return true;
}

std::string TKTCAFrm::GetDesKey_new(const std::string& desKey) {
  if (!selectCertificate()) return {};
  std::string envelope = KTSOF1.SOF_EnvelopeDataByP7(textCertID, desKey, "");
  if (envelope.empty()) {
    message(KTSOF1.SOF_GetReturnString(), "数字信封加密失败！");
    return {};
  }
  // The envelope must open to the key before the bid relies on it.
  if (KTSOF1.SOF_UnenvelopeDataByP7(textCertID, envelope) != desKey) {
    ui_.ShowMessage("加密模块失败");
    return {};
  }
  return envelope;
}

std::string TKTCAFrm::GetDecryptKey(const std::string& desKey) {
  if (!selectCertificate()) return {};
  // An empty result is shown as a failure and returned as it is.
  std::string plain = KTSOF1.SOF_UnenvelopeDataByP7(textCertID, desKey);
  if (plain.empty()) message(KTSOF1.SOF_GetReturnString(), "数字信封解密失败！");
  return plain;
}

// This frame has no key-serial or PIN check, so both report failure.
bool TKTCAFrm::GetCarNoEx(std::string&, std::string&) { return false; }
std::string TKTCAFrm::CheckKey(const std::string&) { return {}; }

// An injected source replaces the fingerprint routine's own hardware reading.
std::string TKTCAFrm::hardwareInfo() { return parts_.hardwareInfo ? parts_.hardwareInfo() : getHardwareInfo(); }

namespace {

// The adapters of "data.nif" when the hardware information was read; nullptr otherwise.
const common::Json* adapters(const common::Json& hw) {
  if (hw.text("code") != "0000") return nullptr;
  const common::Json* nif = hw.find("data.nif");
  return nif && nif->isArray() ? nif : nullptr;
}

}  // namespace

std::string TKTCAFrm::getFirstMac() {
  // The cached text is reused until SaveKeyInfoFile reads it again.
  if (FHardwareInfo.empty()) FHardwareInfo = hardwareInfo();
  common::Json hw = common::Json::parse(FHardwareInfo);
  const common::Json* nif = adapters(hw);
  if (!nif) return {};
  std::string result;
  for (const common::Json& adapter : nif->items()) {
    std::string name = common::asciiLower(adapter.text("name"));
    std::string mac = common::asciiUpper(adapter.text("mac"));
    // An adapter without a hardware address names no machine.
    if (name.find("virtual") != std::string::npos || name.find("bluetooth") != std::string::npos ||
        mac.find_first_not_of("-") == std::string::npos)
      continue;
    std::replace(mac.begin(), mac.end(), '-', '_');
    result = mac;  // the last usable adapter wins
  }
  return result;
}

std::string TKTCAFrm::getAllMac() {
  if (FHardwareInfo.empty()) FHardwareInfo = hardwareInfo();
  common::Json hw = common::Json::parse(FHardwareInfo);
  const common::Json* nif = adapters(hw);
  if (!nif) return {};
  std::string all;
  // Unlike getFirstMac, every adapter is listed, virtual ones included, with dashes kept and each
  // address ended by ';', so two adapters give AA-..;BB-..;.
  for (const common::Json& adapter : nif->items()) all += common::asciiUpper(adapter.text("mac")) + ";";
  return all;
}

KeyInfoMachine TKTCAFrm::SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId,
                                         const std::string& encrytypeinfo) {
  KeyInfoJsonLayout v;
  v.bidForId = gBidForId;
  v.decryptionType = encrytypeinfo;
  KeyInfoMachine machine;
  try {
    // Hardware information is read afresh, so the address and processor id reflect this moment.
    // Any failure clears the cache and stops with a message.
    FHardwareInfo = hardwareInfo();
    common::Json hw = common::Json::parse(FHardwareInfo);
    if (hw.text("code") == "0000") {
      machine.cpuid = hw.text("data.cpuid");
      if (const common::Json* data = hw.find("data"); data && data->isObject() && data->size() > 0)
        v.hardwareInfo = data->dump();
    }
  } catch (const std::exception&) {
    FHardwareInfo.clear();
    throw common::UserMessage("读取电脑硬件信息失败！");
  }
  // For any type other than app, the user, serial and ident come from the last certificate id in
  // the list. For app they come from the phone certificate the frame keeps.
  if (encrytypeinfo != "app") {
    textCertID = lastCertId(KTSOF1.SOF_GetUserList());
    v.userName = KTSOF1.SOF_GetUserInfo(textCertID, 1);
    v.keySn = KTSOF1.SOF_GetDevSN(textCertID);
    v.keyIdent = KTSOF1.SOF_GetCertInfo(KTSOF1.SOF_ExportUserCert(textCertID), 23);
  } else {
    v.keySn = FAppCertSN;
    v.userName = FAppCertOwnerCN;
  }
  // writeKeyInfoWithMachine refuses an empty address, so the file is only written when an adapter
  // qualified.
  machine.mac = getFirstMac();
  writeKeyInfoWithMachine(
      std::filesystem::path(fileName), v, machine.mac, machine.cpuid, parts_.programFolder, [&] { return getAllMac(); },
      parts_.getMachineInfo);
  return machine;
}

}  // namespace quenby
