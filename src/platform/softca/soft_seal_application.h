#pragma once
// The software seal application: opens a PDF, keeps the custom tools, places seals where the
// user clicks (or at a preset position without a display), counts and removes them, writes
// watermarks, and raises the application's events. Seals with the key need the certificate in
// use and its PIN; the stamp shows the holder's seal picture or a drawn seal with the name.
// Seals by phone are authorised by scanning a QR code with the authority's phone application
// (through the cloud signing service) and carry the phone user's name. A document that cannot
// take an appended update is written anew only when the user says yes.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "controls/seal_viewport.h"
#include "platform/softca/cloud_service.h"
#include "platform/softca/key_session.h"
#include "platform/softca/pdf_sealer.h"

namespace quenby::softca {

class SoftSealApplication : public ISPApplication,
                            public ISPDigitalSignature,
                            public IiWebPDFFun,
                            public ISealViewportOwner,
                            public IDocumentWriter {
 public:
  explicit SoftSealApplication(KeySession& session, CloudService cloud = CloudService(""));

  void SetViewport(ISealViewport* viewport);
  // Where the next seal goes when there is no one to click (also for tests).
  void SetNextSealPosition(std::optional<PagePoint> at) { nextPosition_ = at; }
  const std::string& DocumentPath() const { return document_; }
  const std::vector<SealTool>& Tools() const { return tools_; }
  bool ToolEnabled(const std::string& number) const;

  // ISPApplication
  void Connect(ISPApplicationEvents* events) override;
  ISPDigitalSignature* DigitalSignatureAddin(const std::string& progId) override;
  IiWebPDFFun* PdfFunAddin(const std::string& progId) override;
  void SetOptionSwitch(int number, int value) override;
  std::string CurrentDocumentFolder() override;
  std::string CurrentDocumentName() override;

  // ISPDigitalSignature
  void Initialise(int value) override;
  int SealCount() override;
  void CloseDocument() override;
  void OpenFile(const std::string& path) override;
  void SaveDocument(const std::string& path) override;
  void ApplyToBuiltinTools(const std::string& captions, int mode) override;
  void StartSealOperation(int mode) override;
  int CurrentPage() override;
  void ShowPage(int page) override;
  int PageCount() override;
  void AddToolWithIcon(const std::string& number, const std::string& caption, int icon) override;
  void EnableTools(const std::string& numbers, bool enable) override;
  void SetSealOption(const std::string& name, const std::string& value) override;
  void SetSealParameter(const std::string& name, const std::string& value, int flags) override;
  bool KeyInserted() override;
  void PrepareSeal() override;
  void PrepareKeySeal() override;
  void AddToolWithPicture(const std::string& number, const std::string& caption, const std::string& pngBase64) override;

  // IiWebPDFFun
  bool AddTextWatermark(int firstPage, int lastPage, const std::string& text, double size, int a, int angle, int b,
                        int c, int verticalPlace, const std::string& name, int d, int e, int f) override;

  // ISealViewportOwner
  void ToolClicked(const std::string& number) override;
  void RemoveSealAt(const PagePoint& at) override;
  std::optional<std::pair<double, double>> PageSize(const std::string& path, int page) override {
    return pdfPageSize(path, page);
  }

  // IDocumentWriter
  bool mayRewriteWhole(const std::filesystem::path& pdf, bool carriesSignature) override;

 private:
  void requireDocument() const;
  void message(const std::string& text);
  std::optional<SealLook> phoneSealLook();
  void stamp(int mode, const std::string& document, const PagePoint& at, const SealLook& look);
  PagePoint defaultPosition();
  void refreshTools();

  KeySession& session_;
  CloudService cloud_;
  ISealViewport* viewport_ = nullptr;
  ISPApplicationEvents* events_ = nullptr;
  std::string document_;
  int page_ = 0;  // without a viewport
  std::vector<SealTool> tools_;
  bool signByKey_ = true;
  std::optional<PagePoint> nextPosition_;
  // The document whose watermark the user refused to have written anew, or a full disk
  // stopped: the frame's second text is not tried (nor asked or told about) again.
  std::string watermarkStopped_;
};

}  // namespace quenby::softca
