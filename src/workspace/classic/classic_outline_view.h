#pragma once
// The classic workspace page as navigation, document import, page marks and the seal
// callbacks see it: the entry's view plus the document header, the lists and the dialogs.
#include <optional>
#include <string>
#include <vector>

#include "workspace/classic/classic_outline_controller.h"
#include "workspace/package/page_mark_entry.h"

namespace quenby {

class IClassicOutlineView : public IClassicWorkspaceView {
 public:
  // OK and Cancel in a box with that caption; true for OK.
  virtual bool confirm(const std::string& text, const std::string& caption) = 0;
  // The open dialog with that filter; nullopt when cancelled.
  virtual std::optional<std::string> chooseOpenFile(const std::string& filter) = 0;
  // The document header's caption (LblBJCaption).
  virtual void setDocumentCaption(const std::string& text) = 0;
  // The (hidden) import button's caption.
  virtual void setImportCaption(const std::string& text) = 0;
  // The requirement panel shows the node's text as an HTML document.
  virtual void showRequirement(const std::string& html) = 0;
  // The imported-document list's selection (-1: none).
  virtual void selectFileListRow(int row) = 0;
  virtual int selectedFileListRow() const = 0;
  virtual void setPageMarks(const std::vector<PageMarkEntry>& entries) = 0;
  virtual int selectedPageMark() const = 0;
  // The attachment header's mode (template button for the deviation items).
  virtual void setUploadAttactment(TUploadAttactment mode) = 0;
  // The encrypted marker is shown.
  virtual bool projectEncrypted() const = 0;
  // The price part selected: the quotation page at that address, with the saved quotation.
  virtual void showQuotationPage(const std::string& url) = 0;
};

}  // namespace quenby
