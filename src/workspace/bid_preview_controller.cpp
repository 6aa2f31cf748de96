/*
 * Drives the bid preview window. FormShow loads the tree file that XmOrSaas picks into tv_ and
 * points the browser at the viewer page. Each selection handler then gets or creates the node's
 * TRequest, fills the page-mark list from its marks text, and either serves a PDF to the viewer,
 * loads a quotation page or blanks the browser. fCurUrl_ remembers the address last loaded, so a
 * price node can skip reloading its page, and served_ holds the PDF the viewer fetches, so a
 * document already served is not shown again. The viewer address is one process-wide string,
 * guarded by a mutex and rebuilt whenever a port is set.
 */
#include "workspace/bid_preview_controller.h"

#include <charconv>
#include <filesystem>
#include <mutex>
#include <optional>

#include "common/logger.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/tree_file.h"
#include "workspace/pageserver/page_server_files.h"

namespace quenby {
namespace fs = std::filesystem;

namespace {

// Loaded to clear the browser before another page, and kept in fCurUrl_ while nothing is shown.
const char* const kBlank = "about:blank";
const char* const kViewerScript = "loadPdf(\"\")";

// Function-local statics give one mutex and one address for the whole program, created on first
// use, so the order in which files are initialised does not matter.
std::mutex& viewerUrlMutex() {
  static std::mutex m;
  return m;
}
std::string& viewerUrlText() {
  static std::string url = "http://127.0.0.1:30000/web/viewer.html";
  return url;
}
void setViewerPort(const std::string& port) {
  std::lock_guard lock(viewerUrlMutex());
  viewerUrlText() = "http://127.0.0.1:" + port + "/web/viewer.html";
}

// An empty path gives false without touching the file system; errors such as a missing folder come
// back through ec as false instead of throwing.
bool fileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(fs::path(path), ec);
}

// Creates the node's TRequest on first use, so handlers may read and write bookMark on a node that
// had no record; the node keeps the record it is given.
TRequest& record(TreeNode* node) {
  if (!node->request()) node->setRequest(std::make_unique<TRequest>());
  return *node->request();
}

// The tree stays disabled while a selection is handled, and is enabled again on every way out.
class TreeDisabled {
 public:
  explicit TreeDisabled(IBidPreviewView& view) : view_(view) { view_.setTreeEnabled(false); }
  ~TreeDisabled() {
    // Failures are swallowed so the destructor never throws while a handler's exception unwinds,
    // which would end the program.
    try {
      view_.setTreeEnabled(true);
    } catch (...) {
    }
  }
  TreeDisabled(const TreeDisabled&) = delete;
  TreeDisabled& operator=(const TreeDisabled&) = delete;

 private:
  IBidPreviewView& view_;
};

}  // namespace

std::string previewViewerUrl() {
  // Copies the text under the lock, so the caller never sees a half-written address from
  // setViewerPort.
  std::lock_guard lock(viewerUrlMutex());
  return viewerUrlText();
}

// Example: "3*7*9" gives "开始位置：3" and "结束位置：7"; the trailing "9" has no star and is dropped. The
// caption alternates by the count of entries already made, and "**" yields an entry with an empty
// position.
std::vector<PageMarkEntry> pageMarkEntries(const std::string& marks) {
  std::vector<PageMarkEntry> out;
  size_t start = 0;
  for (size_t star = marks.find('*'); star != std::string::npos; star = marks.find('*', start)) {
    std::string position = marks.substr(start, star - start);
    out.push_back({(out.size() % 2 == 0 ? "开始位置：" : "结束位置：") + position, position});
    start = star + 1;
  }
  return out;
}

// Example: "+12" gives 12; "12a", "", "+" or a number too large for int give 0. The plus is
// skipped by hand because from_chars does not accept it.
int pageMarkNumber(const std::string& position) {
  int n = 0;
  const char* first = position.data();
  const char* last = first + position.size();
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, n);
  if (ec != std::errc() || end != last || first == last) return 0;
  return n;
}

BidPreviewController::BidPreviewController(IBidPreviewView& view, IUi& ui, ServedPdf& served,
                                           const OpenPackage& package, IOpenTrees* open)
    : view_(view), ui_(ui), served_(served), package_(package), open_(open) {
  // Pushes the default port "30000" into the shared address, so each new controller resets
  // whatever port was set before until Setpriceport is called.
  setViewerPort(priceport_);
}

void BidPreviewController::Setpriceport(const std::string& port) {
  priceport_ = port;
  setViewerPort(port);
}

std::string BidPreviewController::treeFile() const {
  // A nonzero XmOrSaas picks the review tree, matching the tree kind and message label that
  // FormShow and LoadPreviewTree choose.
  return package_.workingFile(XmOrSaas != 0 ? WorkingFile::ReviewTree : WorkingFile::Tree).string();
}

bool BidPreviewController::FormShow() {
  ShownTree shown;
  try {
    shown = loadShownTree(fs::path(treeFile()), XmOrSaas != 0 ? TreeFileKind::Review : TreeFileKind::Outline, tv_,
                          open_, XmOrSaas != 0 ? "评审响应目录文件" : "标书目录文件");
  } catch (const std::exception& e) {
    // The tree is the window's whole content: without it nothing opens.
    tv_.clear();
    common::programLog(std::string("error:标书预览:") + e.what());
    ui_.showMessage("标书目录文件无法读取，不能预览：" + treeFile());
    return false;
  }
  // A message can come with a shown tree, for instance when a damaged file was written again.
  if (!shown.message.empty()) ui_.showMessage(shown.message);
  if (!shown.shown) return false;
  // fCurUrl_ stays kBlank after the viewer is loaded directly, so a later price node still sees a
  // different address and loads its page.
  loadAddress(kBlank);
  fCurUrl_ = kBlank;
  view_.loadUrl(previewViewerUrl());
  return true;
}

void BidPreviewController::LoadPreviewTree() {
  const TreeFileKind kind = XmOrSaas != 0 ? TreeFileKind::Review : TreeFileKind::Outline;
  LoadedTreeFile loaded;
  try {
    loaded = loadTreeFile(fs::path(treeFile()), kind, tv_);
  } catch (...) {
    // The partly filled tree is cleared before the error goes on to the caller.
    tv_.clear();
    throw;
  }
  if (loaded.nil) ui_.showMessage("nil");
}

void BidPreviewController::loadAddress(const std::string& url) { view_.loadUrl(url); }

void BidPreviewController::serve(const std::string& path) { served_.set(path); }

void BidPreviewController::ShowPdfInViewer(const std::string& path) {
  // The path is served before the address loads, so the viewer page finds this document when it
  // fetches.
  serve(path);
  fCurUrl_ = previewViewerUrl();
  loadAddress(fCurUrl_);
  view_.runScript(kViewerScript);
}

void BidPreviewController::ReloadViewer(const std::string& path) {
  serve(path);
  fCurUrl_ = previewViewerUrl();
  loadAddress(fCurUrl_);
}

// The file's text goes into the script unchanged as the call's argument, so it must already be a
// JavaScript expression such as JSON; a read error is logged and gives false like a missing file.
bool BidPreviewController::LoadQuotationIntoPage(const std::string& file) {
  std::optional<std::string> text;
  try {
    text = LoadPageText(fs::path(file));
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    return false;
  }
  if (!text) return false;
  view_.runScript("newSupplierQuotation.setborrowJson(" + *text + ")");
  return true;
}

void BidPreviewController::FillPageMarks(const std::string& marks) {
  marks_ = pageMarkEntries(marks);
  view_.setPageMarks(marks_);
}

void BidPreviewController::lvPagesClick(int row) {
  // Row -1 (nothing selected) and rows past the list are ignored; a position that is not a number
  // moves to page 0.
  if (row < 0 || row >= static_cast<int>(marks_.size())) return;
  view_.runScript("gotoPage(" + std::to_string(pageMarkNumber(marks_[static_cast<size_t>(row)].position)) + ")");
}

void BidPreviewController::Button1Click() { view_.openDevTools(); }

void BidPreviewController::WebBrowser2LoadEnd() {
  // The length test keeps an empty fCurUrl_ from matching an unset, empty priceurl.
  if (fCurUrl_.size() >= 5 && (fCurUrl_ == priceurl || fCurUrl_ == priceurl_fx))
    view_.runScript("newSupplierQuotation.hideButtons()");
}

void BidPreviewController::tvChange(TreeNode* node) {
  if (!node) return;
  // The tree stays disabled for the whole handler, including the early returns below.
  TreeDisabled disabled(view_);
  TRequest& r = record(node);
  view_.setPartVisible(PreviewPart::CaptionStrip, true);
  // For item nodes bookMark holds the marks text; for document nodes the same field is a file
  // path, used case by case below.
  FillPageMarks(r.bookMark);

  // Skips reloading when the viewer already serves this path.
  auto showUnlessServed = [&](const std::string& path) {
    if (path != served_.get()) ShowPdfInViewer(path);
  };

  switch (node->selectedIndex()) {
    case 2:  // review part without a document
      view_.setPartVisible(PreviewPart::PageMarks, false);
      view_.setCaption(node->text());
      loadAddress(kBlank);
      fCurUrl_ = kBlank;
      return;
    case 3:
    case 7:  // review part with an imported or sealed document
      view_.setPartVisible(PreviewPart::PageMarks, false);
      view_.setCaption(node->text());
      showUnlessServed(r.bookMark);
      return;
    case 6:
    case 8:
    case 16:
    case 17: {  // price-table PDF, printed deviation table, deviation item
      view_.setPartVisible(PreviewPart::PageMarks, false);
      view_.setCaption(node->text());
      const std::string& text = node->text();
      auto priceTable = [&](const char* name) {
        view_.setPartVisible(PreviewPart::CaptionStrip, false);
        if (r.bookMark.empty()) {
          // A price table with no path yet gets the fixed file name in the bid folder, remembered
          // on the node and shown at once.
          r.bookMark = (fs::path(package_.bidFolderText()) / name).string();
          ShowPdfInViewer(r.bookMark);
        }
      };
      // Requests "9800" and "9801" are shown only when their file exists.
      if (r.requestId == "9800" || r.requestId == "9801") {
        view_.setPartVisible(PreviewPart::CaptionStrip, false);
        if (fileExists(r.bookMark)) ShowPdfInViewer(r.bookMark);
      } else if (text == "投标报价表盖章" || text == package_.offerTableName() + "盖章") {
        priceTable("price_tbylb.pdf");
      } else if (text == "投标分项报价表盖章" || text == "分项报价表盖章") {
        priceTable("price_fxbjb.pdf");
      }
      // After priceTable this path is already served and nothing reloads; otherwise the node's
      // bookMark is shown as it stands.
      showUnlessServed(r.bookMark);
      return;
    }
    case 4:
    case 5: {  // the price part
      view_.setPartVisible(PreviewPart::CaptionStrip, false);
      view_.setCaption(node->text());
      // The price node's bookMark is reset to the price working file on every selection.
      r.bookMark = package_.workingFile(WorkingFile::Price).string();
      // The quotation page is blanked and reloaded only when another page is showing, so
      // reselecting keeps the page loaded.
      if (fCurUrl_ != priceurl) {
        loadAddress(kBlank);
        loadAddress(priceurl);
        fCurUrl_ = priceurl;
      }
      // A missing price file leaves the page without a quotation.
      if (fileExists(r.bookMark)) LoadQuotationIntoPage(r.bookMark);
      return;
    }
    default: {  // review items, deviation parts
      TreeNode* parent = node->parent();
      // Request "98" and a node without a parent stop here, with the caption strip shown and the
      // marks filled.
      if (r.requestId == "98" || !parent) return;
      view_.setCaption(parent->text());
      // Parents with image 3 or 7 hold a document: it is shown and, when the item has marks, the
      // first mark is selected and its page opened.
      if (parent->imageIndex() == 3 || parent->imageIndex() == 7) {
        view_.setPartVisible(PreviewPart::PageMarks, true);
        showUnlessServed(record(parent).bookMark);
        if (!marks_.empty()) {
          view_.selectPageMark(0);
          lvPagesClick(0);
        }
      } else {
        view_.setPartVisible(PreviewPart::PageMarks, false);
      }
      return;
    }
  }
}

// Unlike tvChange, the tree stays enabled here, and the marks come from bookMark_bj.
void BidPreviewController::tvReviewChange(TreeNode* node) {
  if (!node) return;
  TRequest& r = record(node);
  FillPageMarks(r.bookMark_bj);
  view_.setPartVisible(PreviewPart::CaptionStrip, true);
  view_.setPartVisible(PreviewPart::PageMarks, false);
  TreeNode* parent = node->parent();
  const std::string& text = node->text();

  if (text == "电子报价") {
    view_.setPartVisible(PreviewPart::CaptionStrip, false);
    return;
  }
  // Action type "1" covers the quotation pages under "电子报价" and their preview nodes.
  if (r.actionType == "1") {
    view_.setPartVisible(PreviewPart::CaptionStrip, false);
    if (parent && parent->text() == "电子报价") {
      // Sets the node's file, blanks the browser, loads the page, records it and repaints the
      // tree.
      auto quotation = [&](WorkingFile file, const std::string& url) {
        r.bookMark = package_.workingFile(file).string();
        loadAddress(kBlank);
        loadAddress(url);
        fCurUrl_ = url;
        view_.repaintTree();
      };
      if (text == "开标一览表")
        quotation(WorkingFile::Price, priceurl);
      else if (text == "分项报价表")
        quotation(WorkingFile::SubPrice, priceurl_fx);
    } else if (parent && (text == "开标一览表预览" || text == "分项报价表预览") && !r.bookMark.empty()) {
      ReloadViewer(r.bookMark);
    }
  } else if (node->selectedIndex() == 0) {
    if (parent && !r.bookMark.empty()) {
      view_.setPartVisible(PreviewPart::PageMarks, true);
      ReloadViewer(r.bookMark);
    }
  } else if (node->selectedIndex() == 1) {
    view_.setPartVisible(PreviewPart::PageMarks, true);
    ReloadViewer(r.bookMark);
  }
  // Reached on every path except the early return for "电子报价".
  view_.processMessages();
}

}  // namespace quenby
