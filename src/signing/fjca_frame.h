#pragma once
// TFJCAFrm: the signing frame of the certificate-authority code "FJCA" (classic workflow only).
// It opens, positions and closes PDFs in the FJCA seal reader, sets the reader's layout,
// switches reader tools by caption, saves the document in place whenever a seal is placed or
// removed, opens and closes the key, wraps the file key with the user's public key and unwraps
// it with the private key, and writes the text layout of the key-information file. It shows no
// message of its own and calls nothing back. Main thread only.
#include <filesystem>
#include <string>

#include "controls/fjca_controls.h"
#include "signing/frame_ui.h"
#include "signing/signing_frame.h"

namespace quenby {

struct FjcaFrameParts {
  IPDFReader* PDFReader1 = nullptr;   // required
  IFJCA_FUN_GT* FJCA = nullptr;       // required
  ISealCallbacks* mainFrm = nullptr;  // optional: the login window has none
  // The program folder, whose "random.ini" gives the key information file's client number.
  std::filesystem::path programFolder;
};

class TFJCAFrm : public SigningFrame, private IPDFReaderEvents {
 public:
  static constexpr const char* FrameName = "FJCAFrm";

  // Throws ControlNotInstalled when a required control is missing.
  explicit TFJCAFrm(FjcaFrameParts parts);
  ~TFJCAFrm() override;
  TFJCAFrm(const TFJCAFrm&) = delete;
  TFJCAFrm& operator=(const TFJCAFrm&) = delete;

  // The package's price-data file, handed back with every seal report.
  const std::string& PriceFile() const { return FPriceFile; }
  void SetPriceFile(const std::string& v) { FPriceFile = v; }

  int WebOpenLocalFile(const std::string& sFileName);
  int WebClose();
  bool GetStartXY(std::string& startXY, int& curPage);
  bool GetEndXY(std::string& endXY, int& curPage);
  int SetCoordinate(const std::string& Value);
  bool SetHint(const std::string& Value);
  std::string GetHint() const;
  // Set the reader's property of the same name; true.
  bool ShowMenus(int& val);
  bool ShowTools(int& val);
  bool ShowSides(int& val);
  bool ShowPostil(int& val);
  int EnableTools(const std::string& sTools, int bEnable);

  bool FJCA_OpenKey() override;
  bool FJCA_CloseKey() override;
  // The file key encrypted with the user's encryption certificate; empty on failure.
  std::string GetDesKey(const std::string& desKey);
  std::string GetDesKey(const std::string& desKey, const std::string&, const std::string&) override {
    return GetDesKey(desKey);
  }
  // The plain file key; empty on failure.
  std::string GetDecryptKey(const std::string& encKey) override;
  // The text layout with the certificate's name and the key medium's number. Throws
  // std::runtime_error when the client-number file cannot be read.
  bool SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId);
  KeyInfoMachine SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId, const std::string&, bool,
                                 const std::string&, const std::string&) override {
    SaveKeyInfoFile(fileName, gBidForId);
    return {};
  }

  // SigningFrame: no seal tests, no watermarks, no page count.
  Authority::Kind authority() const override { return Authority::Fjca; }
  void open(const std::string& path) override { WebOpenLocalFile(path); }
  void close() override { WebClose(); }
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
  // IPDFReaderEvents
  void PDFReader1AddSignature(int Index) override;
  void PDFReader1DelSignature(int Index) override;
  // Saved, then reported, so that the workspace refreshes what it recorded of the document
  // (a price table's hash).
  void saveInPlace(bool placed);

  IPDFReader& PDFReader1;
  IFJCA_FUN_GT& FJCA;
  ISealCallbacks* mainFrm_;
  std::filesystem::path programFolder_;
  std::string FHint, FPriceFile;
};

}  // namespace quenby
