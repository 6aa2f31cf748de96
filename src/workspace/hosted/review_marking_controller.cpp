/*
 * Drives the response step of the hosted workspace. btnSaasydxyClick checks the step counter
 * (curpcval), the review tree file and the uploads, then builds volumes_ from the upload tree
 * (tvsaas). fcpdfChange ties the selected review node (tvpsx) and its unmapped siblings to a
 * volume, and tvpsxChange shows what a node needs. BitBtn4Click and BitBtn5Click fill
 * BjStart/StartPage and then BjEnd/EndPage, so they must run in that order. marks_ is the list for
 * the selected node and is kept in its bookMark_bj as "*"-terminated text; changes to mappings and
 * marks are written back through SaveReviewTree.
 */
#include "workspace/hosted/review_marking_controller.h"

#include <charconv>
#include <mutex>
#include <system_error>

#include "common/datetime.h"
#include "common/logger.h"
#include "workspace/hosted/hosted_checks.h"
#include "workspace/hosted/hosted_response_tree.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/tree_file.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBidDocumentPartCaption = "投标文件";
constexpr std::string_view kAttachmentPartCaption = "附件上传";

// The whole text as a decimal integer, else nullopt.
std::optional<int> wholeInt(std::string_view text) {
  int v = 0;
  if (text.empty()) return std::nullopt;
  // from_chars takes no leading space or '+', so " 5" fails. "12a" fails because p stops at 'a'. A
  // value past int range returns result_out_of_range, which also gives nullopt.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

bool isQuotationPart(const TreeNode& n) { return n.text() == kQuotationPartCaption; }

}  // namespace

ReviewMarkingController::ReviewMarkingController(IReviewView& view, MainWindowState& state, const Session& session,
                                                 const ServerPolicy& policy, IStepFrames& frames, IPriceHashes& hashes,
                                                 std::string appPath)
    : view_(view),
      w_(state),
      session_(session),
      policy_(policy),
      frames_(frames),
      hashes_(hashes),
      appPath_(std::move(appPath)) {
  // Falls back to the running executable, so the ".treepsx" header never carries an empty app
  // path.
  if (appPath_.empty()) appPath_ = runningExecutablePath();
}

// ---- the review tree's file -----------------------------------------------------------------

void ReviewMarkingController::SaveReviewTree() {
  saveTreeFile(w_.package.workingFile(WorkingFile::ReviewTree), w_.tvpsx, TreeFileKind::Review,
               {appPath_, 0, w_.gBidForId, 0});
}

bool ReviewMarkingController::LoadReviewTree() {
  LoadedTreeFile f = loadTreeFile(w_.package.workingFile(WorkingFile::ReviewTree), TreeFileKind::Review, w_.tvpsx);
  // nil means the file held no node, which is reported as "nil" and returns false rather than
  // throwing.
  if (f.nil) {
    view_.showMessage("nil");
    return false;
  }
  return true;
}

// ---- entering the step --------------------------------------------------------------------

void ReviewMarkingController::btnSaasydxyClick() {
  // A counter of 0 means the upload step was never entered. Staying in the workspace sets it to 1,
  // and entering marking sets it to 2.
  if (w_.curpcval == 0) {
    view_.showPage(MainPage::List);
    view_.showMessage(std::string(kResponseBeforeUploadMessage));
    return;
  }
  std::error_code ec;
  // The error_code form makes a failed stat count as an absent file instead of throwing; either
  // way there are no review items to mark.
  if (!fs::exists(w_.package.workingFile(WorkingFile::ReviewTree), ec)) {
    view_.showPage(MainPage::Workspace);
    w_.curpcval = 1;
    view_.showMessage(std::string(kNoReviewItemsMessage));
    return;
  }
  if (std::string missing = FindMissingUpload(w_.tvsaas); !missing.empty()) {
    view_.showPage(MainPage::Workspace);
    w_.curpcval = 1;
    view_.showMessage(std::string(kUploadIncompletePrefix) + missing + "!");
    return;
  }
  view_.placeMarkingPanels();
  view_.showPage(MainPage::Marking);
  w_.curpcval = 2;
  view_.showMarkPage(MarkPage::doc);
  // A failure here is only logged, so the step is still entered with whatever volumes_ holds.
  try {
    FillVolumeList();
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
  }
  // No node is selected, so nothing shows until the user picks one.
  w_.tvpsx.select(nullptr);
  w_.package.setHostedStep(HostedStep::Response);
  view_.setStepCaption(std::string(kResponseStepCaption));
  view_.setControlEnabled(MainControl::btnSaasGZ, true);
  view_.setControlEnabled(MainControl::fcShapeBtn9, !policy_.sealsRequired);
  if (projectFrame()) frames_.prepareProjectFrame(w_.gCA);
}

// ---- the volume list ------------------------------------------------------------------------

void ReviewMarkingController::addVolumeEntries(const TreeNode& node) {
  // This returns before the recursion, so the quotation and attachment parts drop out with their
  // whole subtrees.
  if (node.text() == kQuotationPartCaption || node.text() == kAttachmentPartCaption) return;
  const TRequest* r = node.request();
  // A node without a request gets ",", which is non-empty and so counts as selectable in
  // fcpdfChange.
  std::string data = r ? r->requestId + "," + r->importedFileName : ",";
  if (!node.parent()) {
    // A top part adds nothing itself.
  } else if (node.parent()->text() == kBidDocumentPartCaption) {
    // Direct children of the bid document part are unindented. They carry data only when
    // actionType is "0"; otherwise they are group headers with empty data, which fcpdfChange
    // refuses.
    volumes_.push_back({node.text(), r && r->actionType == "0" ? data : ""});
  } else {
    volumes_.push_back({"  " + node.text(), data});
  }
  for (int i = 0; i < node.count(); ++i) addVolumeEntries(*node.child(i));
}

void ReviewMarkingController::FillVolumeList() {
  volumes_.clear();
  // Entry 0 is the placeholder with empty data, so it never maps, and volumeIndexOf uses 0 for
  // "none".
  volumes_.push_back({std::string(kVolumePlaceholder), ""});
  for (int i = 0; i < w_.tvsaas.topCount(); ++i) addVolumeEntries(*w_.tvsaas.top(i));
  view_.setVolumes(volumes_);
  selectedVolume_ = 0;
  view_.selectVolume(0);
}

int ReviewMarkingController::volumeIndexOf(const TRequest& r) const {
  // The position kept at mapping time, when it still names the item's volume; else the
  // entry of the mapped item; else none. A kept text that is no number never selects.
  auto fits = [&](int i) {
    return i > 0 && i < static_cast<int>(volumes_.size()) &&
           volumes_[static_cast<size_t>(i)].data.rfind(r.fcrequestId + ",", 0) == 0;
  };
  // Example: selectIndex "3" with volumes_[3].data "R7,a.pdf" and fcrequestId "R7" gives 3. If the
  // list was rebuilt and entry 3 changed, the scan below takes the first entry starting with
  // "R7,". The comma keeps "R70," from matching.
  if (auto i = wholeInt(r.selectIndex); i && fits(*i)) return *i;
  for (int i = 1; i < static_cast<int>(volumes_.size()); ++i)
    if (!r.fcrequestId.empty() && fits(i)) return i;
  return 0;
}

// ---- mapping --------------------------------------------------------------------------------

void ReviewMarkingController::mapNode(TreeNode& node, const std::string& path, const std::string& id, int index) {
  // The caller must make sure the node has a request. Old marks are dropped because they were
  // positions in the previous file.
  TRequest& r = *node.request();
  node.setState(kReviewUnmarkedState);
  r.bookMark = path;
  r.fcrequestId = id;
  r.selectIndex = std::to_string(index);
  r.bookMark_bj.clear();
}

void ReviewMarkingController::fcpdfChange(int index) {
  if (view_.encryptedMarkerShown()) {
    view_.showMessage(std::string(kEncryptedChangeMessage));
    return;
  }
  // Empty data marks the placeholder or a group header, neither of which names a file.
  if (index < 0 || index >= static_cast<int>(volumes_.size()) || volumes_[static_cast<size_t>(index)].data.empty()) {
    view_.showMessage(std::string(kChooseVolumeMessage));
    return;
  }
  const std::string& data = volumes_[static_cast<size_t>(index)].data;
  // "R7,a.pdf" gives id "R7" and fileName "a.pdf". Without a comma the whole text becomes the id
  // and the name is empty.
  size_t comma = data.find(',');
  std::string id = data.substr(0, comma);
  std::string fileName = comma == std::string::npos ? "" : data.substr(comma + 1);
  TreeNode* node = w_.tvpsx.selected();
  if (!node || !node->request()) {
    view_.showMessage(std::string(kChooseReviewNodeMessage));
    return;
  }
  // Top nodes are parts and are never mapped themselves.
  if (!node->parent()) {
    view_.showMessage(std::string(kPartNotMappableMessage));
    return;
  }
  // The name comes from the server's tree file: one entry of the bid folder, nothing else.
  auto path = bidFolderEntry(w_.package.bidFolderText(), fileName);
  if (!path) {
    view_.showMessage(std::string(kChooseVolumeMessage));
    return;
  }
  // Refused when the node's current path already contains this file name.
  if (node->request()->bookMark.find(fileName) != std::string::npos) {
    view_.showMessage(std::string(kAlreadyMappedMessage));
    return;
  }
  const std::string file = path->string();
  openInFrame(frame(), file);
  mapNode(*node, file, id, index);
  // The node is shown before its siblings are mapped, so what appears reflects its fresh mapping.
  tvpsxChange(node);
  TreeNode* parent = node->parent();
  // Siblings without a path take the same volume; siblings already mapped keep theirs.
  for (int i = 0; i < parent->count(); ++i) {
    TreeNode* s = parent->child(i);
    if (s != node && s->request() && s->request()->bookMark.empty()) mapNode(*s, file, id, index);
  }
  // Two entries mean the placeholder plus one file. That single file is then given to every
  // unmapped non-top node outside the quotation part.
  if (volumes_.size() == 2) {
    for (TreeNode* n = w_.tvpsx.first(); n;) {
      if (isQuotationPart(*n)) {
        // Going to the next sibling instead of next() passes over the quotation part's subtree.
        n = n->nextSibling();
        continue;
      }
      if (n->parent() && n->request() && n->request()->bookMark.empty()) mapNode(*n, file, id, index);
      n = w_.tvpsx.next(n);
    }
  }
  SaveReviewTree();
}

// ---- selecting a review node ------------------------------------------------------------------

std::string ReviewMarkingController::watermarkText(const std::string& prefix) const {
  // Keeps the first 19 characters of the log stamp after the prefix.
  return prefix + " " + common::formatLogStamp(common::localNow()).substr(0, 19);
}

void ReviewMarkingController::tvpsxChange(TreeNode* node) {
  IReviewFrame* f = frame();
  if (!node) {
    closeFrame(f);
    return;
  }
  TRequest empty;
  TRequest& r = node->request() ? *node->request() : empty;
  FillReviewMarkList(r.bookMark_bj);
  view_.showStandard(r.requestTitle);
  if (f) f->enableSealTools(false);
  view_.setStandardPanelVisible(true);
  // The volume selector is reset and disabled here, and only the marking case below enables it
  // again.
  selectedVolume_ = 0;
  view_.selectVolume(0);
  view_.setVolumesEnabled(false);
  view_.setMarkControlsVisible(false);
  if (isQuotationPart(*node)) {
    view_.setStandardPanelVisible(false);
    return;
  }
  // Action type "1" covers the price tables and their previews, which take no page marks.
  if (r.actionType == "1") {
    view_.setStandardPanelVisible(false);
    if (node->parent() && isQuotationPart(*node->parent())) {
      view_.showMarkPage(MarkPage::price);
      bool summary = node->text() == "开标一览表";
      if (summary || node->text() == "分项报价表") {
        std::string dataFile = w_.package.workingFile(summary ? WorkingFile::Price : WorkingFile::SubPrice).string();
        // The node's path is pointed at the working price file and saved only when it differs, so
        // reselecting does not rewrite the tree.
        if (r.bookMark != dataFile) {
          r.bookMark = dataFile;
          SaveReviewTree();
        }
        view_.loadPricePage(summary ? w_.priceurl : w_.priceurl_fx);
      }
      view_.refresh();
      return;
    }
    view_.showMarkPage(MarkPage::doc);
    if (node->text().empty()) {
      closeFrame(f);
      return;
    }
    bool summary = node->text() == "开标一览表预览";
    if (summary || node->text() == "分项报价表预览") {
      std::string priceFile = w_.package.workingFile(summary ? WorkingFile::Price : WorkingFile::SubPrice).string();
      std::string pdf =
          (fs::path(w_.package.bidFolderText()) / (summary ? "price_tbylb.pdf" : "price_fxbjb.pdf")).string();
      PricePdfStep step{f,
                        hashes_,
                        [this] { SaveReviewTree(); },
                        [this](const std::string& m) { view_.showMessage(m); },
                        watermarkText(w_.watermarking),
                        watermarkText(session_.orgName)};
      // preparePricePdf builds the preview in the bid folder, watermarked with the stamp text and
      // the organisation. A false result stops before anything is opened.
      if (!preparePricePdf(r, summary ? w_.TBYL_Need_Water : w_.FXBJ_Need_Water, pdf, priceFile, step)) return;
      if (f) f->setPriceFile(priceFile);
    }
    openInFrame(f, r.bookMark);
    if (f && r.sealNeed == "0") f->enableSealTools(false);
    view_.refresh();
    return;
  }
  view_.showMarkPage(MarkPage::doc);
  int s = node->state();
  // Only states 0, 1 and 3 with a frame present reach the marking view. Any other state, or no
  // frame, just refreshes.
  if ((s == 0 || s == 1 || s == 3) && f) {
    view_.setVolumesEnabled(true);
    auto showMarking = [&] {
      view_.setMarkControlsVisible(true);
      view_.setMarkButtonsEnabled(true, false);
      openInFrame(f, r.bookMark);
      selectedVolume_ = volumeIndexOf(r);
      view_.selectVolume(selectedVolume_);
    };
    if (s == 1) {
      showMarking();
      // A marked node jumps to its first mark's position.
      if (!marks_.empty()) f->showPosition(marks_.front().position);
    } else if (!node->parent()) {
      closeFrame(f);
      view_.setVolumesEnabled(false);
      return;
    } else if (s == 0 && !r.bookMark.empty()) {
      showMarking();
    } else {
      closeFrame(f);
    }
  }
  view_.refresh();
}

// ---- marks ------------------------------------------------------------------------------------

void ReviewMarkingController::FillReviewMarkList(const std::string& text) {
  // "p1*p2*p3*" gives start p1, end p2, start p3. Parity alone decides start or end, and any text
  // after the last '*' is dropped.
  marks_.clear();
  size_t start = 0, star;
  while ((star = text.find('*', start)) != std::string::npos) {
    std::string piece = text.substr(start, star - start);
    bool isStart = marks_.size() % 2 == 0;
    marks_.push_back({std::string(isStart ? kMarkStartPrefix : kMarkEndPrefix) + piece, piece});
    start = star + 1;
  }
  view_.setMarks(marks_);
}

void ReviewMarkingController::BitBtn4Click() {
  if (view_.encryptedMarkerShown()) {
    view_.showMessage(std::string(kEncryptedChangeMessage));
    return;
  }
  IReviewFrame* f = frame();
  // currentPosition fills BjStart and StartPage. Whatever the outcome, only the end button stays
  // enabled afterwards.
  if (!f || !f->currentPosition(BjStart, StartPage)) view_.showMessage("Error!");
  view_.setMarkButtonsEnabled(false, true);
}

// Restores the start button so a new range can begin.
void ReviewMarkingController::endMarkRefused() { view_.setMarkButtonsEnabled(true, false); }

void ReviewMarkingController::storeMarks(TreeNode& node) {
  std::string bj;
  // Each position is followed by '*', which is the format FillReviewMarkList parses; an empty list
  // stores "" and the unmarked state.
  for (const MarkEntry& m : marks_) bj += m.position + "*";
  node.request()->bookMark_bj = bj;
  node.setState(bj.empty() ? kReviewUnmarkedState : kReviewMarkedState);
  view_.setMarks(marks_);
  SaveReviewTree();
}

void ReviewMarkingController::BitBtn5Click() {
  TreeNode* node = w_.tvpsx.selected();
  if (!node || !node->request()) return;
  if (view_.encryptedMarkerShown()) {
    view_.showMessage(std::string(kEncryptedChangeMessage));
    return;
  }
  IReviewFrame* f = frame();
  if (!f || !f->currentPosition(BjEnd, EndPage)) view_.showMessage("Error!");
  bool ownFrame = projectFrame();
  // An end on an earlier page is refused. On the same page, the start and end position texts are
  // compared only for the project frame.
  if (EndPage < StartPage || (EndPage == StartPage && ownFrame && BjStart > BjEnd)) {
    view_.showMessage(std::string(kEndBeforeStartMessage));
    endMarkRefused();
    return;
  }
  if (ownFrame) {
    // Example: an existing 3–5 against a new 4–8 gives 3<8 and 5>4, so it is refused. Ranges
    // sharing only a boundary page, such as 5–8 after 3–5, pass. Pairs whose positions are not
    // integers are skipped.
    for (size_t i = 0; i + 1 < marks_.size(); i += 2) {
      auto a = wholeInt(marks_[i].position), b = wholeInt(marks_[i + 1].position);
      if (!a || !b) continue;
      if (*a<EndPage&& * b> StartPage) {
        view_.showMessage(std::string(kOverlappingMarkMessage));
        endMarkRefused();
        return;
      }
    }
  }
  view_.setMarkButtonsEnabled(true, false);
  // New pairs are appended, not sorted, which keeps the start/end parity that FillReviewMarkList
  // relies on.
  marks_.push_back({std::string(kMarkStartPrefix) + BjStart, BjStart});
  marks_.push_back({std::string(kMarkEndPrefix) + BjEnd, BjEnd});
  storeMarks(*node);
  view_.refresh();
}

void ReviewMarkingController::lvPagespsxClick(int index) {
  IReviewFrame* f = frame();
  if (!f || index < 0 || index >= static_cast<int>(marks_.size())) return;
  f->showPosition(marks_[static_cast<size_t>(index)].position);
}

void ReviewMarkingController::MenuItem1Click(int index) {
  if (view_.encryptedMarkerShown()) {
    view_.showMessage(std::string(kEncryptedChangeMessage));
    return;
  }
  TreeNode* node = w_.tvpsx.selected();
  if (!node || !node->request() || index < 0 || index >= static_cast<int>(marks_.size())) return;
  // The whole pair goes: an end takes its start with it, a start its end.
  size_t i = static_cast<size_t>(index);
  // Index 3 gives first 2, so entries 2 and 3 go. min stops at the end when a trailing start has
  // no end.
  size_t first = i % 2 == 1 ? i - 1 : i;
  marks_.erase(marks_.begin() + static_cast<long>(first),
               marks_.begin() + static_cast<long>(std::min(first + 2, marks_.size())));
  storeMarks(*node);
}

// ---- unmapping -------------------------------------------------------------------------------

void ReviewMarkingController::clearWorkspace() {
  volumes_.clear();
  marks_.clear();
  selectedVolume_ = 0;
  // Clears any pending start so a BitBtn5Click in another package cannot pair with it.
  BjStart.clear();
  BjEnd.clear();
  StartPage = EndPage = 0;
  view_.setVolumes({});
  view_.setMarks({});
  view_.showStandard("");
  view_.setMarkControlsVisible(false);
  view_.setMarkButtonsEnabled(true, false);
}

void ReviewMarkingController::unmapVolume(const std::string& requestId) {
  if (requestId.empty()) return;  // an unmapped item has no id: nothing names it
  for (TreeNode* n = w_.tvpsx.first(); n;) {
    // The quotation part's subtree is passed over, matching how fcpdfChange maps.
    if (isQuotationPart(*n)) {
      n = n->nextSibling();
      continue;
    }
    // Top nodes are skipped because they never carry a mapping.
    if (TRequest* r = n->request(); n->parent() && r && r->fcrequestId == requestId) {
      n->setState(kReviewUnmarkedState);
      r->bookMark.clear();
      r->fcrequestId.clear();
      r->selectIndex.clear();
      r->bookMark_bj.clear();
    }
    n = w_.tvpsx.next(n);
  }
  std::error_code ec;
  // Only a package with review items has the file; writing one would give it a marking step.
  if (fs::exists(w_.package.workingFile(WorkingFile::ReviewTree), ec)) SaveReviewTree();
}

}  // namespace quenby
