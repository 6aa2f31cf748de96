#pragma once
// Page-range marks of a review item in the classic outline: a start and an end position
// taken from the signing frame that shows the part's document, kept in the item's bookMark
// as "position*" texts and listed in the page-mark list, whose entries move the frame there.
#include <string>
#include <string_view>
#include <vector>

#include "workspace/classic/classic_context.h"
#include "workspace/hosted/review_marking_controller.h"  // the marking messages both workflows show

namespace quenby {

inline constexpr std::string_view kStartMarkCaption = "开始位置：";
inline constexpr std::string_view kEndMarkCaption = "结束位置：";
inline constexpr std::string_view kPositionFailedMessage = "Error!";
// No start position was taken (the frame could not tell it): nothing is recorded.
inline constexpr std::string_view kNoStartMessage = "未取得开始位置，请重新标记开始位置！";
inline constexpr std::string_view kTooManyMarksMessage = "此项标记数量已达上限！";
// Ranges one item may hold; the bookmark file carries every one of them.
inline constexpr std::size_t kMaxMarkRanges = 500;

// The entries of a marks text: one per "*"-terminated position, captioned start and end in
// turn; text after the last "*" is ignored.
std::vector<PageMarkEntry> pageMarkEntries(std::string_view marks);
// The marks text of the entries: every position followed by "*".
std::string marksText(const std::vector<PageMarkEntry>& entries);

class PageMarks {
 public:
  explicit PageMarks(ClassicContext& ctx) : ctx_(ctx) {}

  void FillPageMarks(const std::string& marks);
  // "标记开始位置", "标记结束位置", the list's "删除", a click on an entry.
  void BitBtn3Click();
  void BitBtn1Click();
  void N1Click();
  void lvPagesClick();
  // Another node was selected: a pending start is lost.
  void forgetPendingStart() { startTaken_ = false; }
  // Another package opens: no marks, no pending start.
  void clear();

  const std::vector<PageMarkEntry>& entries() const { return entries_; }

 private:
  void idle();
  void show();

  ClassicContext& ctx_;
  std::vector<PageMarkEntry> entries_;
  std::string BjStart, BjEnd;
  int StartPage = 0, EndPage = 0;
  bool startTaken_ = false;
};

}  // namespace quenby
