/*
 * Forwards the FJCA frame's document, position and layout calls to the seal reader and its key
 * calls to the FJCA certificate control. The constructor connects the frame to the reader's events
 * and the destructor disconnects it, so seal events reach saveInPlace only while the frame exists.
 * Each placed or removed seal first saves the reader's document to its own path, and only then is
 * the main window told, when there is one. The key-information file takes its name from the
 * encryption certificate and its medium number from the key device.
 */
#include "signing/fjca_frame.h"

#include <filesystem>

#include "signing/key_info_file.h"

namespace quenby {

namespace {
// The certificate selector passed to FJCA_ExportUserCert. Both the key wrap and the
// key-information name use this certificate.
constexpr int kEncryptionCertificate = 2;
}

TFJCAFrm::TFJCAFrm(FjcaFrameParts parts)
    : PDFReader1(parts.PDFReader1 ? *parts.PDFReader1 : throw ControlNotInstalled("福建CA电子签章控件未安装")),
      FJCA(parts.FJCA ? *parts.FJCA : throw ControlNotInstalled("福建CA证书控件未安装")),
      mainFrm_(parts.mainFrm),
      programFolder_(std::move(parts.programFolder)) {
  PDFReader1.Connect(this);
}

TFJCAFrm::~TFJCAFrm() { PDFReader1.Connect(nullptr); }

int TFJCAFrm::WebOpenLocalFile(const std::string& sFileName) { return PDFReader1.WebOpenLocalFile(sFileName); }

int TFJCAFrm::WebClose() { return PDFReader1.WebClose(); }

bool TFJCAFrm::GetStartXY(std::string& startXY, int& curPage) {
  startXY = PDFReader1.GetCoordinate();
  curPage = PDFReader1.CurPage();
  return true;
}

// The reader reports a single current position, so the end of a range is read exactly as its
// start.
bool TFJCAFrm::GetEndXY(std::string& endXY, int& curPage) { return GetStartXY(endXY, curPage); }

int TFJCAFrm::SetCoordinate(const std::string& Value) { return PDFReader1.SetCoordinate(Value); }

bool TFJCAFrm::SetHint(const std::string& Value) {
  FHint = Value;
  return true;
}

std::string TFJCAFrm::GetHint() const { return FHint; }

bool TFJCAFrm::ShowMenus(int& val) {
  PDFReader1.SetShowMenus(val);
  return true;
}

bool TFJCAFrm::ShowTools(int& val) {
  PDFReader1.SetShowTools(val);
  return true;
}

bool TFJCAFrm::ShowSides(int& val) {
  PDFReader1.SetShowSides(val);
  return true;
}

bool TFJCAFrm::ShowPostil(int& val) {
  PDFReader1.SetShowPostil(val);
  return true;
}

int TFJCAFrm::EnableTools(const std::string& sTools, int bEnable) { return PDFReader1.EnableTools(sTools, bEnable); }

void TFJCAFrm::saveInPlace(bool placed) {
  const std::string path = PDFReader1.WebGetFilePath();
  // The document is saved before the report so that the main window's callbacks read the file with
  // the seal change in it.
  PDFReader1.WebSaveLocalFile(path);
  if (!mainFrm_) return;
  if (placed)
    mainFrm_->signature(path, FPriceFile);
  else
    mainFrm_->delsignature(path, FPriceFile);
}

void TFJCAFrm::PDFReader1AddSignature(int) { saveInPlace(true); }
void TFJCAFrm::PDFReader1DelSignature(int) { saveInPlace(false); }

bool TFJCAFrm::FJCA_OpenKey() { return FJCA.FJCA_OpenKey(); }
bool TFJCAFrm::FJCA_CloseKey() { return FJCA.FJCA_CloseKey(); }

std::string TFJCAFrm::GetDesKey(const std::string& desKey) {
  std::string cert = FJCA.FJCA_ExportUserCert(kEncryptionCertificate);
  return FJCA.FJCA_EncryptByPubkey(cert, desKey);
}

std::string TFJCAFrm::GetDecryptKey(const std::string& encKey) { return FJCA.FJCA_DecryptDataByPrivateKey(encKey); }

bool TFJCAFrm::SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId) {
  std::string name = FJCA.FJCA_GetKeyCN2(FJCA.FJCA_ExportUserCert(kEncryptionCertificate));
  std::string medium = FJCA.FJCA_GetKeyDevID();
  KeyInfoTextLayout v{name, medium, readClientNumber(programFolder_), keyInfoTime(), gBidForId};
  writeKeyInfoFile(std::filesystem::path(fileName), v);
  return true;
}

}  // namespace quenby
