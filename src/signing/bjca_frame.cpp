/*
 * Drives two controls from one frame: a document control that opens and closes a local file,
 * reports coordinates and pages, and calls back when a signature is added or removed, and a
 * certificate control used to find the user's container and to sign with it. The constructor
 * throws when either control or the window is missing, then connects the frame to the document
 * control; the destructor disconnects it. Several viewer settings are accepted and ignored.
 */
#include "signing/bjca_frame.h"

#include <filesystem>
#include <stdexcept>

#include "signing/key_info_file.h"

namespace quenby {

// Returns the text after "||" in the last complete entry: "a||b&&&c||d&&&e" yields "d".
std::string bjcaContainerId(const std::string& userList) {
  static const std::string kEnd = "&&&";
  // Entries end with "&&&"; text after the last one is an incomplete entry.
  size_t end = userList.rfind(kEnd);
  if (end == std::string::npos) return {};
  // The end == 0 check keeps end - 1 from wrapping, and searching before `end` finds the previous
  // separator, if any.
  size_t begin = userList.rfind(kEnd, end == 0 ? 0 : end - 1);
  begin = (begin == std::string::npos || begin >= end) ? 0 : begin + kEnd.size();
  std::string entry = userList.substr(begin, end - begin);
  size_t bar = entry.find("||");
  // An entry without "||" gives an empty id.
  return bar == std::string::npos ? std::string() : entry.substr(bar + 2);
}

TBJCAFrm::TBJCAFrm(BjcaFrameParts parts)
    : PDFOcx1(parts.PDFOcx1 ? *parts.PDFOcx1 : throw ControlNotInstalled("BJCA电子签章控件未安装")),
      XTXApp1(parts.XTXApp1 ? *parts.XTXApp1 : throw ControlNotInstalled("BJCA证书应用控件未安装")),
      ui_(parts.ui ? *parts.ui : throw std::invalid_argument("signing frame without a window")),
      mainFrm_(parts.mainFrm),
      programFolder_(std::move(parts.programFolder)) {
  // From here on, the control's callbacks reach this frame's handlers.
  PDFOcx1.Connect(this);
}

TBJCAFrm::~TBJCAFrm() { PDFOcx1.Connect(nullptr); }

void TBJCAFrm::PDFOcx1AddSignature() {
  // Passes the current hint and price file to the main frame; without a main frame the callback
  // does nothing.
  if (mainFrm_) mainFrm_->signature(FHint, FPriceFile);
}

void TBJCAFrm::PDFOcx1DelSignature() {
  if (mainFrm_) mainFrm_->delsignature(FHint, FPriceFile);
}

int TBJCAFrm::Open(const std::string& sFileName) { return PDFOcx1.OpenLocalFile(sFileName, 0); }

int TBJCAFrm::CloseAll() { return PDFOcx1.CloseFile(); }

bool TBJCAFrm::GetStartXY(std::string& startXY, int& curPage) {
  startXY = PDFOcx1.GetCoordinate();
  curPage = PDFOcx1.CurPage();
  return true;
}

// Reads the same current coordinate and page as GetStartXY.
bool TBJCAFrm::GetEndXY(std::string& endXY, int& curPage) { return GetStartXY(endXY, curPage); }

int TBJCAFrm::SetCoordinate(const std::string& Value) { return PDFOcx1.SetCoordinate(Value); }

bool TBJCAFrm::SetHint(const std::string& Value) {
  FHint = Value;
  return true;
}

std::string TBJCAFrm::GetHint() const { return FHint; }

// Reports success without changing anything; the int argument is left untouched.
bool TBJCAFrm::ShowMenus(int&) { return true; }
bool TBJCAFrm::ShowTools(int&) { return true; }
bool TBJCAFrm::ShowSides(int&) { return true; }
bool TBJCAFrm::ShowPostil(int&) { return true; }
int TBJCAFrm::EnableTools(const std::string&, int) { return 0; }

std::string TBJCAFrm::GetCarNo() {
  std::string container = bjcaContainerId(XTXApp1.SOF_GetUserList());
  // Without a complete user entry, no certificate is exported.
  if (container.empty()) return {};
  std::string cert = XTXApp1.SOF_ExportUserCert(container);
  return XTXApp1.SOF_GetCertInfoByOid(cert, kBjcaKeyNumberOid);
}

std::string TBJCAFrm::GetDesKey(const std::string& desKey, const std::string& encrypt_type,
                                const std::string& encrypt_info) {
  std::string container = bjcaContainerId(XTXApp1.SOF_GetUserList());
  // This setting is applied before the type check, so it also happens when the call then returns
  // empty.
  XTXApp1.SetUserConfig(16, "SM2");
  if (encrypt_type.empty()) {
    ui_.ShowMessage("加密方式不能为空！");
    return {};
  }
  std::string recipients;
  // "AB" seals the envelope to the user's own exchange certificate plus encrypt_info, joined by
  // ";". "B" seals it to the user's certificate alone, and any other type gives an empty result.
  if (encrypt_type == "AB")
    recipients = XTXApp1.SOF_ExportExChangeUserCert(container) + ";" + encrypt_info;
  else if (encrypt_type == "B")
    recipients = XTXApp1.SOF_ExportExChangeUserCert(container);
  else
    return {};
  return XTXApp1.SOF_SignEnvelope(container, recipients, desKey);
}

bool TBJCAFrm::SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId) {
  std::string list = XTXApp1.SOF_GetUserList();
  // The key info combines the user list (in two fields), the client number read from the program
  // folder, the time and the bid id.
  KeyInfoTextLayout v{list, list, readClientNumber(programFolder_), keyInfoTime(), gBidForId};
  writeKeyInfoFile(std::filesystem::path(fileName), v);
  return true;
}

}  // namespace quenby
