#pragma once
// The software CA as the "FJCA_KT" controls.
//
// SoftKtSealControl: the seal control. A loaded document is sealed in a private working copy;
// DealFileExport writes it out. Its seal tools are buttons numbered by their bit in the tool
// mask: 4 "介质盖章" (seal with the key), 8 "骑缝章" (seal across page edges), 32 "批量验证"
// (list all seals). SetSealToolButtonVis names the buttons that are hidden, so that the frame's
// masks read: 3 both methods, 31 phone only (no key buttons), 3075 key only (no phone
// buttons), 4095 none. The software CA has no phone buttons (bits 10 and 11). The position
// text is "page,x,y" with the page counted from 0. Output mode 4 loads a document without
// showing it (seal tests).
//
// SoftKtSof: the certificate application control over the key store. Certificate ids are
// braced GUIDs derived from the container ids. A login without password asks for the PIN
// unless the key is logged in already in this run. Return codes of SOF_Login: 0 success, 1 no
// such certificate, 2 cancelled, 3 wrong PIN, 4 certificate expired or not yet valid.
// SOF_GetUserInfo type 1 is the holder's name; SOF_GetCertInfo type 23 the issuing
// organisation (the key identifier), 2 the serial number, 1 the holder's name.
#include <optional>
#include <string>

#include "controls/kt_controls.h"
#include "platform/softca/key_session.h"
#include "platform/softca/soft_seal_document.h"

namespace quenby::softca {

class SoftKtSealControl : public IKTSEDocAxEx {
 public:
  explicit SoftKtSealControl(KeySession& session);

  void SetViewport(ISealViewport* viewport) { doc_.SetViewport(viewport); }
  ISealViewportOwner& viewportOwner() { return doc_; }
  SoftSealDocument& document() { return doc_; }
  bool ToolVisible(int bit) const;
  int OutMode() const { return outMode_; }
  bool SaveDialogueOff() const { return saveDialogueOff_; }

  void Connect(IKTSEDocAxExEvents* events) override { events_ = events; }
  void SetOutMode(int isPDFXMode) override { outMode_ = isPDFXMode; }
  int LoadPDFDocument(const std::string& sLocation) override;
  void CloseDocument() override;
  std::string GetCurPDFLeftTopPos() override;
  void GoToPdfPos(const std::string& strPagePos) override;
  void SetSealToolVis(bool bVis) override;
  void SetSealToolButtonVis(int nVis) override;
  void SetToolButtonVis(int nNewValue) override { toolButtons_ = nNewValue; }
  void DelSaveDlg(int isDel) override { saveDialogueOff_ = isDel != 0; }
  void SetDocSignType(int nSignType) override { signType_ = nSignType; }
  void DealFileExport(const std::string& sExPath) override;
  int GetSealCount(int dwSt) override;

 private:
  void applyToolStates();

  SoftSealDocument doc_;
  IKTSEDocAxExEvents* events_ = nullptr;
  int outMode_ = 1;
  bool sealToolsVisible_ = true;
  int hiddenSealButtons_ = 0;
  int toolButtons_ = 0;
  bool saveDialogueOff_ = false;
  int signType_ = 0;
};

class SoftKtSof : public IKTSOF {
 public:
  explicit SoftKtSof(KeySession& session);

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" of a container id (38 characters).
  static std::string certificateId(const std::string& containerId);

  std::string SOF_GetUserList() override;
  int SOF_Login(const std::string& CertID, const std::string& PassWd) override;
  std::string SOF_GetReturnString() override { return lastMessage_; }
  std::string SOF_EnvelopeDataByP7(const std::string& CertID, const std::string& InData,
                                   const std::string& RcptCerts) override;
  std::string SOF_UnenvelopeDataByP7(const std::string& CertID, const std::string& P7Data) override;
  std::string SOF_GetUserInfo(const std::string& CertID, int Type_) override;
  std::string SOF_GetDevSN(const std::string& CertID) override;
  std::string SOF_ExportUserCert(const std::string& CertID) override;
  std::string SOF_GetCertInfo(const std::string& Cert, int Type_) override;

 private:
  std::optional<Container> byCertId(const std::string& certId);
  std::string fail(const std::string& message);

  KeySession& session_;
  std::string lastMessage_;
};

}  // namespace quenby::softca
