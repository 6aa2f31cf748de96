#pragma once
// The document side shared by the software seal controls of the KT, BJCA and FJCA families:
// one PDF shown in a viewport, its seal tools, seals with the key placed where the user
// clicks (or at a preset position without a display), counted, listed and removed.
//
// Seals go either straight into the file (the BJCA control saves as it seals) or into a
// private working copy that the control writes out when asked (KT export, FJCA save), so that
// a document is changed only where its control says so. A document that cannot take an
// appended update is written anew only when the user says yes.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/seal_viewport.h"
#include "platform/private_folder.h"
#include "platform/softca/key_session.h"
#include "platform/softca/pdf_sealer.h"

namespace quenby::softca {

class SoftSealDocument : public ISealViewportOwner, public IDocumentWriter {
 public:
  enum class Storage { InPlace, WorkingCopy };

  SoftSealDocument(KeySession& session, Storage storage);
  ~SoftSealDocument() override;
  SoftSealDocument(const SoftSealDocument&) = delete;
  SoftSealDocument& operator=(const SoftSealDocument&) = delete;

  void SetViewport(ISealViewport* viewport);
  // Where the next seal goes when there is no one to click (also for tests).
  void SetNextSealPosition(std::optional<PagePoint> at) { nextPosition_ = at; }

  // Raised after a seal was placed (its index) or removed.
  std::function<void(int)> onPlaced, onRemoved;
  // A tool of the list was clicked (its number); the control decides what it does.
  std::function<void(const std::string&)> onTool;

  // Opens the file (shown in the viewport when `show`); throws SealError for a file that is no
  // readable PDF, leaving the previous document closed.
  void open(const std::string& path, bool show = true);
  void close();
  bool isOpen() const { return !path_.empty(); }
  const std::string& path() const { return path_; }  // the file opened, absolute
  // The file the seals go into: the file itself or the working copy.
  std::filesystem::path sealedFile() const;
  // Writes the document as it stands to the target (to a temporary name, then renamed).
  // Throws ControlCallFailed.
  void saveTo(const std::string& target);

  int page() const;  // 1-based; 0 without a document
  void goToPage(int page);
  int pageCount() const;
  int sealCount() const;  // 0 without a document
  std::pair<double, double> pageSize() const;

  // Tools as the viewport shows them; hidden ones are left out of the bar.
  struct Tool {
    std::string number;
    std::string caption;
    int icon = 0;
    bool enabled = true;
    bool visible = true;
  };
  std::vector<Tool>& tools() { return tools_; }
  void refreshTools();

  // The seal operations of the tools.
  void placeKeySeal(bool acrossPages);
  void checkAllSeals();
  // Removes every seal; the number removed.
  int removeAllSeals();
  // The certificate in use and its validity, as a message.
  void showSealParameters();
  void message(const std::string& text);

  // ISealViewportOwner
  void ToolClicked(const std::string& number) override;
  void RemoveSealAt(const PagePoint& at) override;
  std::optional<std::pair<double, double>> PageSize(const std::string& path, int page) override {
    return pdfPageSize(path, page);
  }

  // IDocumentWriter
  bool mayRewriteWhole(const std::filesystem::path& pdf, bool carriesSignature) override;

 private:
  void show(int page);

  KeySession& session_;
  Storage storage_;
  ISealViewport* viewport_ = nullptr;
  std::string path_;
  std::unique_ptr<PrivateFolder> work_;
  bool shown_ = false;
  int page_ = 0;  // without a viewport
  std::vector<Tool> tools_;
  std::optional<PagePoint> nextPosition_;
};

// "3,0.00,0.00": the page (counted from `firstPage`), then x and y of the view's left-top
// corner in points.
std::string formatPosition(int page, int firstPage, double x, double y);
// The page number before the first comma; nullopt when there is none.
std::optional<int> positionPage(const std::string& text, int firstPage);

}  // namespace quenby::softca
