#pragma once
// The "FJCA" control family: the PDF seal reader (TPDFReader) and the certificate functions
// (TFJCA_FUN_GT). Main thread only.
#include <string>

#include "controls/controls.h"

namespace quenby {

class IPDFReaderEvents {
 public:
  virtual ~IPDFReaderEvents() = default;
  virtual void PDFReader1AddSignature(int Index) = 0;
  virtual void PDFReader1DelSignature(int Index) = 0;
};

class IPDFReader {
 public:
  virtual ~IPDFReader() = default;
  virtual void Connect(IPDFReaderEvents* events) = 0;  // nullptr: none
  virtual int WebOpenLocalFile(const std::string& sFileName) = 0;
  virtual int WebClose() = 0;
  virtual std::string GetCoordinate() = 0;
  virtual int SetCoordinate(const std::string& Value) = 0;
  // Tools named by their captions joined by ";"; bEnable 0 off, 1 on, 2 hidden.
  virtual int EnableTools(const std::string& sTools, int bEnable) = 0;
  virtual std::string WebGetFilePath() = 0;
  virtual int WebSaveLocalFile(const std::string& sFileName) = 0;
  virtual void SetShowMenus(int v) = 0;
  virtual void SetShowTools(int v) = 0;
  virtual void SetShowSides(int v) = 0;
  virtual void SetShowPostil(int v) = 0;
  virtual int CurPage() = 0;
};

// Failures give false or empty texts.
class IFJCA_FUN_GT {
 public:
  virtual ~IFJCA_FUN_GT() = default;
  virtual bool FJCA_OpenKey() = 0;
  virtual bool FJCA_CloseKey() = 0;
  virtual std::string FJCA_ExportUserCert(int certid) = 0;  // Base64 DER; 2 the encryption certificate
  virtual std::string FJCA_EncryptByPubkey(const std::string& cert, const std::string& orgData) = 0;
  virtual std::string FJCA_DecryptDataByPrivateKey(const std::string& encdata) = 0;
  virtual std::string FJCA_GetKeyCN2(const std::string& certdata) = 0;
  virtual std::string FJCA_GetKeyDevID() = 0;
};

}  // namespace quenby
