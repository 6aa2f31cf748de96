#pragma once
// THRPTFrm: the signing frame of the certificate-authority code "HRPT". It drives the seal
// application (documents, positions, the five custom seal tools, seal tests, watermarks, the
// seal callbacks into the main window) and the certificate client (version, key number, PIN
// check, wrapping and unwrapping the bid file key, the phone-scan wrap with its QR window,
// certificate validity, network adapters, the key-information file).
//
// The frame holds no widgets: the window layer gives it the controls, a way to show messages
// and the QR window, and the main window's callbacks. Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "controls/controls.h"
#include "core/open_package.h"
#include "core/server_policy.h"
#include "signing/frame_ui.h"
#include "signing/signing_frame.h"

namespace quenby {

// The frame's surroundings.
struct HrptFrameParts {
  ISPApplication* SPApplication1 = nullptr;  // required
  IRSCertSafe* RS_CertSafe1 = nullptr;       // required
  IRSAsync* RSAsync1 = nullptr;              // optional: no phone-scan events without it
  IFrameUi* ui = nullptr;                    // required
  ISealCallbacks* mainFrm = nullptr;         // optional: the login window has none
  // Optional: the open package (the login window has none: the seal tools stay as they are
  // when a document opens, and seals are reported as classic).
  const OpenPackage* package = nullptr;
  // The open package's seal tools and key checks; optional: without it (the login window)
  // the key's tools only and no checks.
  const ServerPolicy* policy = nullptr;
  // Machine-information JSON from the hardware data (the "data" object's text), the client
  // number and the certificate client's version; defaults to the fingerprint routine.
  std::function<std::string(const std::string& hardwareData, const std::string& clientNo, const std::string& caVersion)>
      getMachineInfo;
  // All adapter addresses ("aa-bb-..;" each); defaults to the host's own.
  std::function<std::string()> allAdapterAddresses;
  // Folder for the QR picture; defaults to a private folder under the temporary folder.
  std::string qrFolder;
  // The program folder, whose "random.ini" gives the key information file's client number.
  std::filesystem::path programFolder;
};

class THRPTFrm : public SigningFrame, private ISPApplicationEvents, private IRSAsyncEvents {
 public:
  static constexpr const char* FrameName = "HRPTFrm";

  // Connects to the controls; the seal application's creation event runs the set-up.
  // Throws ControlNotInstalled when a required control is missing.
  explicit THRPTFrm(HrptFrameParts parts);
  ~THRPTFrm() override;
  THRPTFrm(const THRPTFrm&) = delete;
  THRPTFrm& operator=(const THRPTFrm&) = delete;

  // Properties.
  const std::string& PdfFile() const { return FPdfFile; }
  const std::string& PriceFile() const { return FPriceFile; }
  void SetPriceFile(const std::string& v) { FPriceFile = v; }
  const std::string& BussName() const { return FBussName; }
  void SetBussName(const std::string& v) { FBussName = v; }
  const std::string& ContainerId() const { return FContainerId; }
  const std::string& UserName() const { return FUserName; }

  // Business name of the seal client; shows a message when the client refuses it.
  bool setqzsz(const std::string& Value);

  // ---- documents, positions, seal tools ----
  int Open(const std::string& sFileName);
  int CloseAll();
  // Pages of the open document; 0 when none is shown.
  int PageCount();
  bool GetStartXY(std::string& startXY, int& curPage);
  bool GetEndXY(std::string& endXY, int& curPage);
  // A text that is not a page number leaves the view where it is and gives 0.
  int SetCoordinate(const std::string& Value);
  bool SetHint(const std::string& Value);
  std::string GetHint() const;
  bool EnableToolsmenu(int setval);
  bool Is_Sign(const std::string& fileName);
  bool Is_Sign_noclose(const std::string& fileName);
  int WaterMark(const std::string& setval, const std::string& setval2);
  // The white-list verdict: empty when the certificate may be used.
  std::string CheckCertInWhiteList();

  // ---- keys, certificates, phone ----
  std::string getversion();
  bool GetCarNo(std::string& xlh, std::string& gysval);
  bool GetCarNoEx(std::string& xlh, std::string& gysval);
  std::string CheckKey(const std::string& keyval);
  // Wraps the file key for the user's encryption certificate; empty on failure. Throws
  // common::UserMessage with the client's message when the encryption itself fails.
  std::string GetDesKey(const std::string& desKey, const std::string& encrypt_type,
                        const std::string& encrypt_info) override;
  // Unwraps; empty on failure. Throws common::UserMessage with the client's message.
  std::string GetDecryptKey(const std::string& endata) override;
  // Phone-scan wrap: shows the QR window; keySn and userName receive the phone user's values.
  std::string GetDesKey_app(const std::string& desKey, const std::string& encrypt_type, const std::string& encrypt_info,
                            std::string& keySn, std::string& userName) override;
  // The certificate's validity text; throws common::UserMessage on failure.
  std::string getCertDate() override;
  // Writes the JSON layout of the key-information file; the machine address and processor it
  // named. Throws common::UserMessage ("无法获取到本地MAC信息，请更换电脑！") or, for a
  // missing client-number file, std::runtime_error.
  KeyInfoMachine SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId,
                                 const std::string& encrytypeinfo, bool IsApp, const std::string& aKeySn,
                                 const std::string& aUserName) override;
  std::string GetMACAddress();
  std::string getMacAddr();

  // The controls' event dispatch (the host calls it from its event loop).
  void DeliverControlEvents();

  // SigningFrame: the seal application stamps the document it shows.
  Authority::Kind authority() const override { return Authority::Hrpt; }
  bool keyNumber(std::string& serial, std::string& user) override { return GetCarNoEx(serial, user); }
  std::string checkPin(const std::string& pin) override { return CheckKey(pin); }
  void open(const std::string& path) override { Open(path); }
  void close() override { CloseAll(); }
  std::string hint() const override { return GetHint(); }
  void setHint(const std::string& path) override { SetHint(path); }
  int pageCount() override { return PageCount(); }
  void setPriceFile(const std::string& file) override { SetPriceFile(file); }
  bool startXY(std::string& position, int& page) override { return GetStartXY(position, page); }
  void goTo(const std::string& position) override { SetCoordinate(position); }
  void enableSealTools(bool on) override { EnableToolsmenu(on ? 1 : 0); }
  void setUpForOutline(const std::string& environmentVersion) override {
    EnableToolsmenu(1);
    setBusinessName(environmentVersion);
  }
  void setBusinessName(const std::string& environmentVersion) override {
    if (environmentVersion.empty()) return;
    setqzsz(environmentVersion);
    SetBussName(environmentVersion);
  }
  bool isSigned(const std::string& file) override { return Is_Sign(file); }
  bool shownIsSigned(const std::string& file) override { return Is_Sign_noclose(file); }
  int waterMark(const std::string&, const std::string& first, const std::string& second) override {
    return WaterMark(first, second);
  }

 private:
  // ISPApplicationEvents
  void SPApplication1ApplicationCreate() override;
  void SPApplication1AddSignature(int nIndex) override;
  void SPApplication1DelSignature(int nIndex) override;
  void SPApplication1ToolsClick(int nIndex, const std::string& Caption) override;
  // IRSAsyncEvents
  void RSAsync1RS_CloudEncAuthEvent(const std::string& authResult, const std::string& transid, const std::string& token,
                                    const std::string& msg) override;

  enum class Verdict { Go, Stop };
  Verdict certificateMakerCheck();
  std::string currentDocumentPath();
  ISPDigitalSignature& addin();
  void sealReported(bool added);
  void enableCustomTools(const std::string& list, bool enable);
  std::string readKeyIdent();

  const ServerPolicy& policy() const { return parts_.policy ? *parts_.policy : noPackagePolicy(); }

  HrptFrameParts parts_;
  ISPApplication& SPApplication1;
  IRSCertSafe& RS_CertSafe1;
  IFrameUi& ui_;

  std::string FPriceFile, FPdfFile, FBussName, FContainerId, FUserName;
  std::string FHint;
  IQrCodeWindow* FFormcode = nullptr;
  IiWebPDFFun* iWebPDFFun_old = nullptr;
  ISPDigitalSignature* iWebPDFFun = nullptr;

  // The phone-scan wrap in progress: its file key and transaction, and the cloud's result.
  std::string pendingFileKey_;
  std::string pendingTransid_;
  std::string cloudResult_;
};

// Tool numbers of the custom seal tools.
constexpr const char* kAllHrptTools = "10;11;12;13;14";

}  // namespace quenby
