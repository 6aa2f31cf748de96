/*
 * Keeps the selected review item's marks as entries alternating start and end, parsed from and
 * written back to its bookMark as "position*" texts. Marking takes two clicks: BitBtn3Click
 * records a start in BjStart, StartPage and startTaken_, then BitBtn1Click takes the end, checks
 * its order, overlap and the range count, appends the pair and saves. idle() turns the start
 * button on and the end button off. N1Click removes a pair and lvPagesClick moves the frame to an
 * entry.
 */
#include "workspace/classic/page_marks.h"

#include <charconv>

#include "workspace/classic/classic_outline.h"

namespace quenby {

namespace {

// True only when the whole text is a number in int's range.
bool toInt(std::string_view text, int& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// A review item below a part that has a document: the only node that takes marks.
bool markable(const TreeNode* node) {
  if (!node || !node->parent() || !node->request()) return false;
  int part = node->parent()->state();
  return part == oiReviewPartImported || part == oiReviewPartSealed;
}

}  // namespace

std::vector<PageMarkEntry> pageMarkEntries(std::string_view marks) {
  std::vector<PageMarkEntry> out;
  size_t from = 0;
  // Each "*" closes one position; "12*30*45*" gives start 12, end 30, start 45, and "12*30" gives
  // only start 12.
  for (size_t star = marks.find('*'); star != std::string_view::npos; star = marks.find('*', from)) {
    std::string position(marks.substr(from, star - from));
    std::string_view caption = out.size() % 2 == 0 ? kStartMarkCaption : kEndMarkCaption;
    out.push_back({std::string(caption) + position, position});
    from = star + 1;
  }
  return out;
}

// For any list built by pageMarkEntries this gives back its text, less anything after the last
// "*".
std::string marksText(const std::vector<PageMarkEntry>& entries) {
  std::string text;
  for (const PageMarkEntry& e : entries) text += e.position + "*";
  return text;
}

void PageMarks::FillPageMarks(const std::string& marks) {
  entries_ = pageMarkEntries(marks);
  show();
}

void PageMarks::show() { ctx_.view.setPageMarks(entries_); }

void PageMarks::clear() {
  entries_.clear();
  startTaken_ = false;
  BjStart.clear();
  BjEnd.clear();
  StartPage = EndPage = 0;
  show();
}

void PageMarks::idle() {
  ctx_.view.setControlEnabled(ClassicControl::BitBtn3, true);
  ctx_.view.setControlEnabled(ClassicControl::BitBtn1, false);
}

void PageMarks::BitBtn3Click() {
  if (ctx_.encrypted()) {
    ctx_.view.showMessage(std::string(kEncryptedChangeMessage));
    return;
  }
  // A button left from another node: only a review item with a document takes a start.
  if (!markable(ctx_.w.tv.selected())) {
    startTaken_ = false;
    idle();
    return;
  }
  OutlineFrame f = ctx_.frame();
  // Cleared before asking so a failed attempt leaves no earlier start to be paired.
  startTaken_ = false;
  std::string position;
  int page = 0;
  // A frame that cannot tell where it stands leaves no start behind to be paired later.
  if (f.present() && f.getStartXY(position, page) && page >= 1) {
    BjStart = position;
    StartPage = page;
    startTaken_ = true;
  } else {
    ctx_.view.showMessage(std::string(kPositionFailedMessage));
  }
  // The buttons switch even on failure; the end click then finds no start and shows
  // kNoStartMessage.
  ctx_.view.setControlEnabled(ClassicControl::BitBtn3, false);
  ctx_.view.setControlEnabled(ClassicControl::BitBtn1, true);
}

void PageMarks::BitBtn1Click() {
  TreeNode* node = ctx_.w.tv.selected();
  if (!node) return;
  if (ctx_.encrypted()) {
    ctx_.view.showMessage(std::string(kEncryptedChangeMessage));
    return;
  }
  if (!markable(node)) {
    idle();
    return;
  }
  if (!startTaken_) {
    idle();
    ctx_.view.showMessage(std::string(kNoStartMessage));
    return;
  }
  OutlineFrame f = ctx_.frame();
  std::string position;
  int page = 0;
  if (!f.present() || !f.getStartXY(position, page) || page < 1) {
    idle();
    ctx_.view.showMessage(std::string(kPositionFailedMessage));
    return;
  }
  BjEnd = position;
  EndPage = page;

  bool reversed = EndPage < StartPage;
  // On one page the positions are compared as text, and the authority decides which order counts
  // as backwards.
  if (EndPage == StartPage) reversed = f.ca().traits().positionsSortReversed ? BjEnd > BjStart : BjStart > BjEnd;
  if (reversed) {
    ctx_.view.showMessage(std::string(kEndBeforeStartMessage));
    idle();
    return;
  }
  // Overlap is tested only where positions are page numbers; a pair that does not parse is
  // skipped. Existing 5–10 and new 8–12 overlap (5 < 12, 10 > 8); new 10–12 does not, as 10 > 10
  // fails, so ranges may share a page.
  if (f.ca().traits().positionsArePages) {
    for (size_t i = 0; i + 1 < entries_.size(); i += 2) {
      int a = 0, b = 0;
      if (!toInt(entries_[i].position, a) || !toInt(entries_[i + 1].position, b)) continue;
      if (a < EndPage && b > StartPage) {
        ctx_.view.showMessage(std::string(kOverlappingMarkMessage));
        idle();
        return;
      }
    }
  }
  // With 500 pairs already held (1000 entries) no further pair is added.
  if (entries_.size() / 2 >= kMaxMarkRanges) {
    ctx_.view.showMessage(std::string(kTooManyMarksMessage));
    idle();
    return;
  }

  idle();
  startTaken_ = false;
  entries_.push_back({std::string(kStartMarkCaption) + BjStart, BjStart});
  entries_.push_back({std::string(kEndMarkCaption) + BjEnd, BjEnd});
  show();
  node->setState(oiReviewItemMarked);
  node->request()->bookMark = marksText(entries_);
  ctx_.save();
}

void PageMarks::N1Click() {
  if (ctx_.encrypted()) {
    ctx_.view.showMessage(std::string(kEncryptedChangeMessage));
    return;
  }
  TreeNode* node = ctx_.w.tv.selected();
  int selected = ctx_.view.selectedPageMark();
  if (!markable(node) || selected < 0 || static_cast<size_t>(selected) >= entries_.size()) return;
  size_t at = static_cast<size_t>(selected);
  // Index 3 pairs with 2 and index 4 with 5, so the pair always starts at an even index.
  size_t partner = at % 2 == 1 ? at - 1 : at + 1;
  size_t first = std::min(at, partner);
  // An odd list (a marks text written elsewhere) has a last start without an end.
  size_t count = partner < entries_.size() ? 2 : 1;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(first),
                 entries_.begin() + static_cast<std::ptrdiff_t>(first + count));
  // The captions follow the positions' new places.
  entries_ = pageMarkEntries(marksText(entries_));
  show();
  node->request()->bookMark = marksText(entries_);
  // The marked image stays while any entry remains, an unpaired start included.
  if (entries_.empty()) node->setState(oiReviewItem);
  ctx_.save();
}

void PageMarks::lvPagesClick() {
  int selected = ctx_.view.selectedPageMark();
  if (selected < 0 || static_cast<size_t>(selected) >= entries_.size()) return;
  // The stored position text is handed to the frame unchanged.
  ctx_.frame().goTo(entries_[static_cast<size_t>(selected)].position);
}

}  // namespace quenby
