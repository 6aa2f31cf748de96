#pragma once
// What the signing frames need of the certificate authorities' controls, one interface per
// control family. The HRPT family: the seal application with its two add-ins and its events,
// the certificate client whose replies are JSON texts with "code" "0000" on success, and the
// certificate client's asynchronous events. Every call runs on the main thread.
#include <stdexcept>
#include <string>

namespace quenby {

// A control that is missing or not configured; creating a frame over it fails with this.
class ControlNotInstalled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A control call that reported failure.
class ControlCallFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Seal application (TSPApplication) and its add-ins ----

// Add-in "KingGrid.iWebPDF2015". Every call throws ControlCallFailed on failure.
class ISPDigitalSignature {
 public:
  virtual ~ISPDigitalSignature() = default;
  virtual void Initialise(int value) = 0;  // set-up call
  virtual int SealCount() = 0;             // seals in the open document
  virtual void CloseDocument() = 0;
  virtual void OpenFile(const std::string& path) = 0;
  virtual void SaveDocument(const std::string& path) = 0;
  virtual void ApplyToBuiltinTools(const std::string& captions, int mode) = 0;  // set-up of built-in tools
  // 1 place a seal, 0 seal across page edges, 4 check all seals
  virtual void StartSealOperation(int mode) = 0;
  virtual int CurrentPage() = 0;
  virtual void ShowPage(int page) = 0;
  virtual int PageCount() = 0;
  virtual void AddToolWithIcon(const std::string& number, const std::string& caption, int icon) = 0;
  virtual void EnableTools(const std::string& numbers, bool enable) = 0;  // numbers joined by ";"
  virtual void SetSealOption(const std::string& name, const std::string& value) = 0;
  virtual void SetSealParameter(const std::string& name, const std::string& value, int flags) = 0;
  virtual bool KeyInserted() = 0;
  virtual void PrepareSeal() = 0;     // before every seal operation of tools 10, 11, 12, 14
  virtual void PrepareKeySeal() = 0;  // before the seal operations of tools 10, 12, 14
  virtual void AddToolWithPicture(const std::string& number, const std::string& caption,
                                  const std::string& pngBase64) = 0;
};

// Add-in "KingGrid.iWebPDFFun".
class IiWebPDFFun {
 public:
  virtual ~IiWebPDFFun() = default;
  // Adds a text watermark to pages first..last; the numeric arguments are passed as the
  // frame gives them. Returns the add-in's verdict.
  virtual bool AddTextWatermark(int firstPage, int lastPage, const std::string& text, double size, int a, int angle,
                                int b, int c, int verticalPlace, const std::string& name, int d, int e, int f) = 0;
};

// Events of the seal application.
class ISPApplicationEvents {
 public:
  virtual ~ISPApplicationEvents() = default;
  virtual void SPApplication1ApplicationCreate() = 0;
  virtual void SPApplication1AddSignature(int nIndex) = 0;
  virtual void SPApplication1DelSignature(int nIndex) = 0;
  virtual void SPApplication1ToolsClick(int nIndex, const std::string& Caption) = 0;
};

class ISPApplication {
 public:
  virtual ~ISPApplication() = default;
  // Events go to this listener (nullptr: none). Connecting raises ApplicationCreate once the
  // application exists.
  virtual void Connect(ISPApplicationEvents* events) = 0;
  // COMAddins: the add-in objects by programmatic identifier; nullptr when missing.
  virtual ISPDigitalSignature* DigitalSignatureAddin(const std::string& progId) = 0;
  virtual IiWebPDFFun* PdfFunAddin(const std::string& progId) = 0;
  // Options: one switch of the options interface by its number.
  virtual void SetOptionSwitch(int number, int value) = 0;
  // Documents: folder and file name of the current document.
  virtual std::string CurrentDocumentFolder() = 0;
  virtual std::string CurrentDocumentName() = 0;
};

// ---- Certificate client (TRS_CertSafe) ----
// Replies are JSON texts: "code" ("0000" on success), "msg", "data".
class IRSCertSafe {
 public:
  virtual ~IRSCertSafe() = default;
  virtual std::string RS_ConfigParameters(const std::string& cmd, const std::string& val) = 0;
  virtual std::string RS_GetVersion() = 0;
  virtual std::string RS_GetUserList() = 0;
  virtual std::string RS_KeyGetKeySn() = 0;
  virtual std::string RS_KeyGetKeySnExt(const std::string& containerId) = 0;
  virtual std::string RS_CertLogin(const std::string& containerId, const std::string& password) = 0;
  virtual std::string RS_KeyStatus(const std::string& containerId) = 0;
  virtual std::string RS_GetKeyIdent() = 0;
  virtual std::string RS_GetCertBase64String(const std::string& containerId, int certType) = 0;
  virtual std::string RS_KeyEncryptData(const std::string& rsKey, const std::string& certBase64) = 0;
  virtual std::string RS_KeyDecryptData(const std::string& encRsKey, const std::string& containerId) = 0;
  virtual std::string RS_GetCertInfo(const std::string& certBase64, const std::string& type_) = 0;
  virtual std::string RS_HardwareInfo() = 0;
  virtual std::string RS_CheckCertInWhiteList() = 0;
  virtual std::string RS_GetTransid(const std::string& joinCode) = 0;
  virtual std::string RS_CloudEncryptAuth(const std::string& transid) = 0;
  virtual std::string RS_GreateQRCode(const std::string& qrcode, const std::string& path) = 0;
  virtual std::string RS_CloudGetAuth(const std::string& transid) = 0;
  virtual std::string RS_CloudEncryptData(const std::string& reachKey, const std::string& transid,
                                          const std::string& token) = 0;
};

// ---- Asynchronous events of the certificate client (TRSAsync) ----
class IRSAsyncEvents {
 public:
  virtual ~IRSAsyncEvents() = default;
  // The cloud authorisation was answered on the phone.
  virtual void RSAsync1RS_CloudEncAuthEvent(const std::string& authResult, const std::string& transid,
                                            const std::string& token, const std::string& msg) = 0;
};

class IRSAsync {
 public:
  virtual ~IRSAsync() = default;
  virtual void Connect(IRSAsyncEvents* events) = 0;
  // Delivers the events that have arrived, on the calling (main) thread. The host calls it
  // from its event loop, also while a modal window runs.
  virtual void DeliverEvents() = 0;
};

}  // namespace quenby
