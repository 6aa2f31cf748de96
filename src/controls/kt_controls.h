#pragma once
// The "FJCA_KT" control family: the PDF seal control (TKTSEDocAxEx) and the certificate
// application control (TKTSOF). Calls that have no result channel throw ControlCallFailed when
// the control fails. Main thread only.
#include <string>

#include "controls/controls.h"

namespace quenby {

// Events of the seal control.
class IKTSEDocAxExEvents {
 public:
  virtual ~IKTSEDocAxExEvents() = default;
  virtual void KTSEDocAxEx1DealStampEnd() = 0;  // a seal was placed
  virtual void KTSEDocAxEx1UnStampEvent() = 0;  // a seal was removed
};

class IKTSEDocAxEx {
 public:
  virtual ~IKTSEDocAxEx() = default;
  virtual void Connect(IKTSEDocAxExEvents* events) = 0;  // nullptr: none
  virtual void SetOutMode(int isPDFXMode) = 0;
  // -1 when the document was loaded; any other value is the control's failure code.
  virtual int LoadPDFDocument(const std::string& sLocation) = 0;
  virtual void CloseDocument() = 0;
  // The view's left-top position: the 0-based page number before the first comma.
  virtual std::string GetCurPDFLeftTopPos() = 0;
  virtual void GoToPdfPos(const std::string& strPagePos) = 0;
  virtual void SetSealToolVis(bool bVis) = 0;
  virtual void SetSealToolButtonVis(int nVis) = 0;   // mask of the seal tool buttons
  virtual void SetToolButtonVis(int nNewValue) = 0;  // mask of the other tool buttons
  virtual void DelSaveDlg(int isDel) = 0;
  virtual void SetDocSignType(int nSignType) = 0;
  // Writes the document as it stands now (seals included) to the path.
  virtual void DealFileExport(const std::string& sExPath) = 0;
  virtual int GetSealCount(int dwSt) = 0;
};

// The certificate application control. Failures give an empty text or a non-zero code;
// SOF_GetReturnString then tells why.
class IKTSOF {
 public:
  virtual ~IKTSOF() = default;
  // One certificate: "name||{certificate id}"; several are joined by "&&".
  virtual std::string SOF_GetUserList() = 0;
  // 0 on success. An empty id means the certificate in use, an empty password lets the
  // control ask for the PIN itself.
  virtual int SOF_Login(const std::string& CertID, const std::string& PassWd) = 0;
  virtual std::string SOF_GetReturnString() = 0;
  // PKCS#7 envelope of InData; an empty recipient list means the certificate CertID.
  virtual std::string SOF_EnvelopeDataByP7(const std::string& CertID, const std::string& InData,
                                           const std::string& RcptCerts) = 0;
  virtual std::string SOF_UnenvelopeDataByP7(const std::string& CertID, const std::string& P7Data) = 0;
  virtual std::string SOF_GetUserInfo(const std::string& CertID, int Type_) = 0;
  virtual std::string SOF_GetDevSN(const std::string& CertID) = 0;
  virtual std::string SOF_ExportUserCert(const std::string& CertID) = 0;  // Base64 DER
  virtual std::string SOF_GetCertInfo(const std::string& Cert, int Type_) = 0;
};

}  // namespace quenby
