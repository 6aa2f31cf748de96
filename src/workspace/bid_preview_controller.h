#pragma once
// The bid preview: the open package's tree as last saved (the classic outline ".tree" or the
// hosted review tree ".treepsx") beside a browser that shows the selected node's document in
// the PDF viewer page of the local page server, or the quotation page for the price nodes.
// Nothing of the package is changed on disk. The window is a thin view over this controller.
#include <string>
#include <vector>

#include "core/open_package.h"
#include "core/ui.h"
#include "workspace/package/open_trees.h"
#include "workspace/package/page_mark_entry.h"
#include "workspace/package/served_pdf.h"
#include "workspace/package/tree_model.h"

namespace quenby {

// Parts of the window the controller shows and hides.
enum class PreviewPart {
  CaptionStrip,  // pnlBj: the caption and the mark list
  PageMarks,     // lvPages
};

class IBidPreviewView {
 public:
  virtual ~IBidPreviewView() = default;
  virtual void setTreeEnabled(bool enabled) = 0;
  virtual void repaintTree() = 0;
  virtual void setPartVisible(PreviewPart part, bool visible) = 0;
  virtual void setCaption(const std::string& text) = 0;  // LblBJCaption
  virtual void setPageMarks(const std::vector<PageMarkEntry>& marks) = 0;
  virtual void selectPageMark(int row) = 0;
  // The browser: load an address, run a script in the page it holds now.
  virtual void loadUrl(const std::string& url) = 0;
  virtual void runScript(const std::string& script) = 0;
  virtual void openDevTools() = 0;
  virtual void processMessages() = 0;
};

// The viewer page's address, one for the whole program: "http://127.0.0.1:" + port +
// "/web/viewer.html", built with the port "30000" until a window is given the real one.
std::string previewViewerUrl();

// Mark list entries from a marks text: every position followed by "*" (text after the last
// "*" is ignored), captioned "开始位置：" and "结束位置：" in turn.
std::vector<PageMarkEntry> pageMarkEntries(const std::string& marks);
// The page a mark position moves to: the text as a decimal integer, 0 when it is not one.
int pageMarkNumber(const std::string& position);

class BidPreviewController {
 public:
  // served: the page server's, where the viewer page finds the node's PDF; package: the open
  // package, whose trees and tables are shown; open: the workspace's trees, which write a
  // damaged tree file again (none: such a file is kept aside and nothing opens).
  BidPreviewController(IBidPreviewView& view, IUi& ui, ServedPdf& served, const OpenPackage& package,
                       IOpenTrees* open = nullptr);

  // Set by the opener before the window is shown.
  int XmOrSaas = 0;  // 0 classic outline, 1 hosted review tree
  std::string priceurl;
  std::string priceurl_fx;
  void Setpriceport(const std::string& port);
  const std::string& priceport() const { return priceport_; }

  // The tree file the window shows.
  std::string treeFile() const;

  // Showing the window: loads the tree, then the viewer. A missing tree file shows a message
  // and returns false: the window then does not open. A damaged one (malformed, or without
  // any node) is kept aside and written again from the workspace's tree, the user told so; the
  // window opens when that could be done.
  bool FormShow();
  // Loads the tree chosen by XmOrSaas; throws TreeFileError for a missing or malformed file.
  void LoadPreviewTree();

  // Selection handlers: the classic outline, the hosted review tree.
  void tvChange(TreeNode* node);
  void tvReviewChange(TreeNode* node);
  void selectionChanged(TreeNode* node) { XmOrSaas != 0 ? tvReviewChange(node) : tvChange(node); }

  void FillPageMarks(const std::string& marks);
  // The mark list was clicked with this row selected (-1: none).
  void lvPagesClick(int row);
  void Button1Click();
  void WebBrowser2LoadEnd();

  void ShowPdfInViewer(const std::string& path);
  void ReloadViewer(const std::string& path);
  // Pushes a saved quotation file into the page; false when the file does not exist.
  bool LoadQuotationIntoPage(const std::string& file);

  TreeModel& tree() { return tv_; }
  const std::string& fCurUrl() const { return fCurUrl_; }
  const std::vector<PageMarkEntry>& pageMarks() const { return marks_; }

 private:
  void loadAddress(const std::string& url);
  void serve(const std::string& path);

  IBidPreviewView& view_;
  IUi& ui_;
  ServedPdf& served_;
  const OpenPackage& package_;
  IOpenTrees* open_;
  TreeModel tv_;
  std::string priceport_ = "30000";
  std::string fCurUrl_;
  std::vector<PageMarkEntry> marks_;
  bool marksVisible_ = false;
};

}  // namespace quenby
