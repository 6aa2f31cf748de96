#pragma once
// TKTCAFrm: the signing frame of the certificate-authority code "FJCA_KT". It drives the KT
// seal control (documents, positions, seal tools by the package's settings, seal tests, the
// seal callbacks into the main window) and the KT certificate application control (wrapping
// and unwrapping the bid file key as a PKCS#7 envelope for the user's single certificate, the
// key-information file). Only the key ("ca") encryption method is supported; the watermark,
// key-number and PIN operations do nothing.
//
// The frame holds no widgets: the window layer gives it the controls, a way to show messages
// and the main window's callbacks. Main thread only.
#include <filesystem>
#include <functional>
#include <string>

#include "controls/kt_controls.h"
#include "core/open_package.h"
#include "core/server_policy.h"
#include "signing/frame_ui.h"
#include "signing/signing_frame.h"

namespace quenby {

struct KtFrameParts {
  IKTSEDocAxEx* KTSEDocAxEx1 = nullptr;  // required
  IKTSOF* KTSOF1 = nullptr;              // required
  IFrameUi* ui = nullptr;                // required
  ISealCallbacks* mainFrm = nullptr;     // optional: the login window has none
  // Optional: the open package (the login window has none: the seal tools stay hidden when a
  // document loads, and seals are reported as classic).
  const OpenPackage* package = nullptr;
  // The open package's seal tools; optional: without it (the login window) the key's tools.
  const ServerPolicy* policy = nullptr;
  // The hardware-information JSON ({"code","data","msg"}); defaults to the fingerprint routine.
  std::function<std::string()> hardwareInfo;
  // Machine-information JSON from the hardware data, the client number and the certificate
  // client's version; defaults to the fingerprint routine.
  std::function<std::string(const std::string& hardwareData, const std::string& clientNo, const std::string& caVersion)>
      getMachineInfo;
  // The program folder, whose "random.ini" gives the key information file's client number.
  std::filesystem::path programFolder;
};

// Masks of the seal control's tool buttons.
constexpr int kKtToolButtons = 254066;
constexpr int kKtSealButtonsBoth = 3;       // SealTools::PhoneAndKey
constexpr int kKtSealButtonsPhone = 31;     // SealTools::PhoneOnly
constexpr int kKtSealButtonsKey = 3075;     // SealTools::KeyOnly
constexpr int kKtSealButtonsHosted = 4095;  // hosted workflow outside the seal step

class TKTCAFrm : public SigningFrame, private IKTSEDocAxExEvents {
 public:
  static constexpr const char* FrameName = "KTCAFrm";

  // Throws ControlNotInstalled when a required control is missing.
  explicit TKTCAFrm(KtFrameParts parts);
  ~TKTCAFrm() override;
  TKTCAFrm(const TKTCAFrm&) = delete;
  TKTCAFrm& operator=(const TKTCAFrm&) = delete;

  // Properties.
  const std::string& PdfFile() const { return FPdfFile; }
  const std::string& PriceFile() const { return FPriceFile; }
  void SetPriceFile(const std::string& v) { FPriceFile = v; }
  const std::string& CertID() const { return textCertID; }

  // The factory's set-up: seal tools visible, tool buttons, no save dialogue.
  void SetToolButtonVis();
  void DelSaveDlg(bool isDel);

  // ---- documents, positions, seal tools ----
  bool loadPDFDocument(const std::string& sFileName);
  bool Open(const std::string& sFileName) { return loadPDFDocument(sFileName); }
  int CloseDocument();
  int CloseAll();
  // The page is the number before the position's first comma, plus one. A position text
  // without a leading number gives false.
  bool GetStartXY(std::string& startXY, int& curPage);
  bool GetEndXY(std::string& endXY, int& curPage);
  int GoToPdfPos(const std::string& Value);
  bool SetHint(const std::string& Value);
  std::string GetHint() const;
  bool EnableToolsmenu(int setval);
  bool Is_Sign(const std::string& fileName);
  bool Is_Sign_noclose(const std::string& fileName);
  // Stamps nothing and returns 1.
  int WaterMark(const std::string& FileName, const std::string& setval, const std::string& setval2);

  // ---- keys ----
  // The envelope of the file key for the user's certificate, proven to open again; empty
  // after a message on failure.
  std::string GetDesKey_new(const std::string& desKey) override;
  // The plain file key of an envelope; empty after a message on failure.
  std::string GetDecryptKey(const std::string& desKey) override;
  // Writes the JSON layout of the key-information file; the machine address and processor it
  // named. Throws common::UserMessage ("读取电脑硬件信息失败！", "无法获取到本地MAC信息，请更换电脑！")
  // or, for a missing client-number file, std::runtime_error; no file is written then.
  KeyInfoMachine SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId,
                                 const std::string& encrytypeinfo);
  KeyInfoMachine SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId,
                                 const std::string& encrytypeinfo, bool, const std::string&,
                                 const std::string&) override {
    return SaveKeyInfoFile(fileName, gBidForId, encrytypeinfo);
  }
  bool GetCarNoEx(std::string& xlh, std::string& gysval);  // false
  std::string CheckKey(const std::string& keyval);         // empty

  // SigningFrame: the seal control stamps files; its page count only tells whether a
  // document is open.
  Authority::Kind authority() const override { return Authority::Kt; }
  bool keyNumber(std::string& serial, std::string& user) override { return GetCarNoEx(serial, user); }
  std::string checkPin(const std::string& pin) override { return CheckKey(pin); }
  void open(const std::string& path) override { loadPDFDocument(path); }
  void close() override { CloseDocument(); }
  std::string hint() const override { return GetHint(); }
  void setHint(const std::string& path) override { SetHint(path); }
  int pageCount() override { return PdfFile().empty() ? 0 : -1; }
  void setPriceFile(const std::string& file) override { SetPriceFile(file); }
  bool startXY(std::string& position, int& page) override { return GetStartXY(position, page); }
  void goTo(const std::string& position) override { GoToPdfPos(position); }
  void enableSealTools(bool on) override { EnableToolsmenu(on ? 1 : 0); }
  bool isSigned(const std::string& file) override { return Is_Sign(file); }
  bool shownIsSigned(const std::string& file) override { return Is_Sign_noclose(file); }
  int waterMark(const std::string& file, const std::string& first, const std::string& second) override {
    return WaterMark(file, first, second);
  }

  // Adapter addresses from the hardware information.
  std::string getFirstMac();
  std::string getAllMac();

 private:
  // IKTSEDocAxExEvents
  void KTSEDocAxEx1DealStampEnd() override;
  void KTSEDocAxEx1UnStampEvent() override;

  void SetSealTools(int bVis);
  void sealReported(bool placed);
  bool selectCertificate();
  std::string hardwareInfo();
  void message(const std::string& controlText, const std::string& fallback);

  const ServerPolicy& policy() const { return parts_.policy ? *parts_.policy : noPackagePolicy(); }

  KtFrameParts parts_;
  IKTSEDocAxEx& KTSEDocAxEx1;
  IKTSOF& KTSOF1;
  IFrameUi& ui_;

  std::string textCertID, FAppCertSN, FAppCertOwnerCN, FPriceFile, FPdfFile, FHardwareInfo;
  std::string FHint;
};

}  // namespace quenby
