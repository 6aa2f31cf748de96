#pragma once
// The software CA as the "FJCA" controls.
//
// SoftPdfReader: the seal reader. A document is sealed in a private working copy that
// WebSaveLocalFile writes out. Its tools, named by caption: "电子签章" (seal with the key),
// "批量验证" (list all seals), "签章参数" (the certificate in use), "签章脱密" (take every
// seal away). EnableTools sets them off (0), on (1) or hidden (2). The layout properties
// (menus, tool bar, side panel, annotations) are kept; the view has none of these panels. The
// position text is "page,x,y" with the page counted from 1.
//
// SoftFjcaFun: the certificate functions over the key store. Opening the key logs in to the
// certificate in use (asking for the PIN); decryption needs an open key. Certificates 1 and 2
// (signing, encryption) are the container's one certificate; the key medium's number is its
// serial number. Opening a key outside its validity, and encrypting for a certificate that may
// not be encrypted for (key_use.h), are refused with a message.
#include <optional>
#include <string>

#include "controls/fjca_controls.h"
#include "platform/softca/key_session.h"
#include "platform/softca/soft_seal_document.h"

namespace quenby::softca {

class SoftPdfReader : public IPDFReader {
 public:
  explicit SoftPdfReader(KeySession& session);

  void SetViewport(ISealViewport* viewport) { doc_.SetViewport(viewport); }
  ISealViewportOwner& viewportOwner() { return doc_; }
  SoftSealDocument& document() { return doc_; }
  // 0 off, 1 on, 2 hidden; -1 for an unknown caption.
  int ToolState(const std::string& caption);
  int ShowMenus() const { return showMenus_; }
  int ShowTools() const { return showTools_; }
  int ShowSides() const { return showSides_; }
  int ShowPostil() const { return showPostil_; }

  void Connect(IPDFReaderEvents* events) override { events_ = events; }
  int WebOpenLocalFile(const std::string& sFileName) override;
  int WebClose() override;
  std::string GetCoordinate() override;
  int SetCoordinate(const std::string& Value) override;
  int EnableTools(const std::string& sTools, int bEnable) override;
  std::string WebGetFilePath() override { return doc_.path(); }
  int WebSaveLocalFile(const std::string& sFileName) override;
  void SetShowMenus(int v) override { showMenus_ = v; }
  void SetShowTools(int v) override { showTools_ = v; }
  void SetShowSides(int v) override { showSides_ = v; }
  void SetShowPostil(int v) override { showPostil_ = v; }
  int CurPage() override { return doc_.page(); }

 private:
  SoftSealDocument doc_;
  IPDFReaderEvents* events_ = nullptr;
  int showMenus_ = 1, showTools_ = 1, showSides_ = 1, showPostil_ = 1;
};

class SoftFjcaFun : public IFJCA_FUN_GT {
 public:
  explicit SoftFjcaFun(KeySession& session);

  bool KeyOpen() const { return !opened_.empty(); }

  bool FJCA_OpenKey() override;
  bool FJCA_CloseKey() override;
  std::string FJCA_ExportUserCert(int certid) override;
  std::string FJCA_EncryptByPubkey(const std::string& cert, const std::string& orgData) override;
  std::string FJCA_DecryptDataByPrivateKey(const std::string& encdata) override;
  std::string FJCA_GetKeyCN2(const std::string& certdata) override;
  std::string FJCA_GetKeyDevID() override;

 private:
  std::optional<Container> inserted();

  KeySession& session_;
  std::string opened_;  // container of the open key
};

}  // namespace quenby::softca
