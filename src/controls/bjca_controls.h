#pragma once
// The "BJCA" control family: the PDF seal control (TPDFOcx) and the certificate application
// control (TXTXApp). Main thread only.
#include <string>

#include "controls/controls.h"

namespace quenby {

// A seal placed or removed in the control's document (the file is already written).
class IPDFOcxEvents {
 public:
  virtual ~IPDFOcxEvents() = default;
  virtual void PDFOcx1AddSignature() = 0;
  virtual void PDFOcx1DelSignature() = 0;
};

class IPDFOcx {
 public:
  virtual ~IPDFOcx() = default;
  virtual void Connect(IPDFOcxEvents*) {}  // nullptr: none
  virtual int OpenLocalFile(const std::string& cFileName, int bIsVerify) = 0;
  virtual int CloseFile() = 0;
  virtual std::string GetCoordinate() = 0;  // the view's position as the control writes it
  virtual int SetCoordinate(const std::string& cCoordinate) = 0;
  virtual int CurPage() = 0;
};

// Failures give empty texts.
class IXTXApp {
 public:
  virtual ~IXTXApp() = default;
  // Entries "user name||container id", each ended by "&&&".
  virtual std::string SOF_GetUserList() = 0;
  virtual std::string SOF_ExportUserCert(const std::string& CertID) = 0;  // Base64 DER
  virtual std::string SOF_GetCertInfoByOid(const std::string& Cert, const std::string& Oid) = 0;
  virtual std::string SOF_ExportExChangeUserCert(const std::string& CertID) = 0;  // Base64 DER
  virtual bool SetUserConfig(int type_, const std::string& strConfig) = 0;
  // Signs inData with the container's key and envelops it for the recipients (Base64
  // certificates separated by ";").
  virtual std::string SOF_SignEnvelope(const std::string& CertID, const std::string& Cert,
                                       const std::string& inData) = 0;
};

}  // namespace quenby
