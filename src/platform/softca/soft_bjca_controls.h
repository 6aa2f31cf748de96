#pragma once
// The software CA as the "BJCA" controls.
//
// SoftPdfOcx: the seal control. Seals go straight into the opened file, as the control saves
// as it seals; its tools are "电子签章" (seal with the key), "骑缝章" (across page edges) and
// "批量验证" (list all seals). Opening with verification lists the seals at once. The position
// text is "page,x,y" with the page counted from 1.
//
// SoftXtxApp: the certificate application control over the key store. Container ids are the
// key store's; every container's certificate serves for signing and for key exchange. The key
// number is read from the certificate extension the caller names (its string value, or its
// bytes in hex). The signed envelope asks for the PIN itself when the container is not logged
// in, and refuses a recipient list with an entry that is not a certificate, and one whose
// certificate may not be encrypted for (key_use.h, with a message).
#include <map>
#include <string>

#include "controls/bjca_controls.h"
#include "platform/softca/key_session.h"
#include "platform/softca/soft_seal_document.h"

namespace quenby::softca {

class SoftPdfOcx : public IPDFOcx {
 public:
  explicit SoftPdfOcx(KeySession& session);

  void SetViewport(ISealViewport* viewport) { doc_.SetViewport(viewport); }
  ISealViewportOwner& viewportOwner() { return doc_; }
  SoftSealDocument& document() { return doc_; }

  void Connect(IPDFOcxEvents* events) override { events_ = events; }
  int OpenLocalFile(const std::string& cFileName, int bIsVerify) override;
  int CloseFile() override;
  std::string GetCoordinate() override;
  int SetCoordinate(const std::string& cCoordinate) override;
  int CurPage() override { return doc_.page(); }

 private:
  SoftSealDocument doc_;
  IPDFOcxEvents* events_ = nullptr;
};

class SoftXtxApp : public IXTXApp {
 public:
  explicit SoftXtxApp(KeySession& session);

  std::string SOF_GetUserList() override;
  std::string SOF_ExportUserCert(const std::string& CertID) override;
  std::string SOF_GetCertInfoByOid(const std::string& Cert, const std::string& Oid) override;
  std::string SOF_ExportExChangeUserCert(const std::string& CertID) override;
  bool SetUserConfig(int type_, const std::string& strConfig) override;
  std::string SOF_SignEnvelope(const std::string& CertID, const std::string& Cert, const std::string& inData) override;

  // Configuration items set by SetUserConfig.
  std::string config(int type_) const;

 private:
  KeySession& session_;
  std::map<int, std::string> config_;
};

// The value of the certificate extension with this dotted object identifier: an ASN.1 string
// as its text, anything else as upper-case hex of its DER; empty when there is none.
std::string certificateExtension(const std::string& certificateDer, const std::string& oid);

}  // namespace quenby::softca
