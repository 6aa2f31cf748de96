#pragma once
// TBJCAFrm: the signing frame of the certificate-authority code "BJCA" (classic workflow only).
// It opens, positions and closes PDFs in the BJCA seal control, reads the key number for the
// login window, wraps the bid file key as a signed digital envelope and writes the text layout
// of the key-information file. It cannot unwrap, reports no seals, and its viewer-layout and
// tool operations do nothing. Main thread only.
#include <filesystem>
#include <string>

#include "controls/bjca_controls.h"
#include "signing/frame_ui.h"
#include "signing/signing_frame.h"

namespace quenby {

struct BjcaFrameParts {
  IPDFOcx* PDFOcx1 = nullptr;         // required
  IXTXApp* XTXApp1 = nullptr;         // required
  IFrameUi* ui = nullptr;             // required
  ISealCallbacks* mainFrm = nullptr;  // optional: the login window has none
  // The program folder, whose "random.ini" gives the key information file's client number.
  std::filesystem::path programFolder;
};

// Object identifier of the key number in the user's certificate.
constexpr const char* kBjcaKeyNumberOid = "2.16.840.1.113732.2";

// The container id of the user list's last entry ended by "&&&" (the text after its "||");
// empty when there is none.
std::string bjcaContainerId(const std::string& userList);

class TBJCAFrm : public SigningFrame, private IPDFOcxEvents {
 public:
  static constexpr const char* FrameName = "BJCAFrm";

  // Throws ControlNotInstalled when a required control is missing.
  explicit TBJCAFrm(BjcaFrameParts parts);
  ~TBJCAFrm() override;
  TBJCAFrm(const TBJCAFrm&) = delete;
  TBJCAFrm& operator=(const TBJCAFrm&) = delete;

  // The package's price-data file, handed back with every seal report.
  const std::string& PriceFile() const { return FPriceFile; }
  void SetPriceFile(const std::string& v) { FPriceFile = v; }

  int Open(const std::string& sFileName);
  int CloseAll();
  bool GetStartXY(std::string& startXY, int& curPage);
  bool GetEndXY(std::string& endXY, int& curPage);
  int SetCoordinate(const std::string& Value);
  bool SetHint(const std::string& Value);
  std::string GetHint() const;
  // No effect; true.
  bool ShowMenus(int& val);
  bool ShowTools(int& val);
  bool ShowSides(int& val);
  bool ShowPostil(int& val);
  // No effect.
  int EnableTools(const std::string& sTools, int bEnable);

  // The key number read from the certificate; empty when there is none.
  std::string GetCarNo();
  // The envelope of the file key for the types "AB" (the user and the platform's
  // certificates in encrypt_info) and "B" (the user alone); empty for other types, and after
  // "加密方式不能为空！" for an empty type.
  std::string GetDesKey(const std::string& desKey, const std::string& encrypt_type,
                        const std::string& encrypt_info) override;
  // The text layout; certificate name and key-medium number are both the user list. Throws
  // std::runtime_error when the client-number file cannot be read.
  bool SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId);
  KeyInfoMachine SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId, const std::string&, bool,
                                 const std::string&, const std::string&) override {
    SaveKeyInfoFile(fileName, gBidForId);
    return {};
  }

  // SigningFrame: no seal tests, no watermarks, no page count.
  Authority::Kind authority() const override { return Authority::Bjca; }
  void open(const std::string& path) override { Open(path); }
  void close() override { CloseAll(); }
  std::string hint() const override { return GetHint(); }
  void setHint(const std::string& path) override { SetHint(path); }
  void setPriceFile(const std::string& file) override { SetPriceFile(file); }
  bool startXY(std::string& position, int& page) override { return GetStartXY(position, page); }
  void goTo(const std::string& position) override { SetCoordinate(position); }
  void setUpForOutline(const std::string&) override {
    int off = 0;
    ShowMenus(off), ShowTools(off), ShowSides(off), ShowPostil(off);
  }
  void enableSealTools(bool on) override {
    if (on) EnableTools("签章脱密", 2);
    EnableTools("电子签章;批量验证;签章参数", on ? 1 : 0);
  }

 private:
  // IPDFOcxEvents: the control wrote the seal into the file; the workspace refreshes what it
  // recorded of the document (a price table's hash).
  void PDFOcx1AddSignature() override;
  void PDFOcx1DelSignature() override;

  IPDFOcx& PDFOcx1;
  IXTXApp& XTXApp1;
  IFrameUi& ui_;
  ISealCallbacks* mainFrm_;
  std::filesystem::path programFolder_;
  std::string FHint, FPriceFile;
};

}  // namespace quenby
