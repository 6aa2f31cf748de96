/*
 * Wraps a signing frame that may be null so each call does nothing or gives a fixed fallback when
 * the main window holds no frame: an empty hint, -1 pages, false for positions and seals, 1 for a
 * watermark. reopen and closeAndForget order close, open and setHint so the hint tracks what the
 * frame shows.
 */
#include "workspace/classic/outline_frame.h"

namespace quenby {

void OutlineFrame::open(const std::string& path) {
  // No document to show: the controls would only report a path error.
  if (f_ && !path.empty()) f_->open(path);
}

void OutlineFrame::close() {
  if (f_) f_->close();
}

void OutlineFrame::closeAndForget() {
  close();
  setHint("");
}

void OutlineFrame::reopen(const std::string& path) {
  close();
  open(path);
  setHint(path);  // empty when there is nothing to show
}

std::string OutlineFrame::hint() const { return f_ ? f_->hint() : std::string(); }

void OutlineFrame::setHint(const std::string& value) {
  if (f_) f_->setHint(value);
}

int OutlineFrame::pageCount() { return f_ ? f_->pageCount() : -1; }

// False with no frame, so callers keep no position or page from it.
bool OutlineFrame::getStartXY(std::string& position, int& page) { return f_ && f_->startXY(position, page); }

void OutlineFrame::goTo(const std::string& position) {
  if (f_) f_->goTo(position);
}

void OutlineFrame::enableSealTools(bool on) {
  if (f_) f_->enableSealTools(on);
}

bool OutlineFrame::isSignNoclose(const std::string& path) { return f_ && f_->shownIsSigned(path); }

int OutlineFrame::waterMark(const std::string& file, const std::string& first, const std::string& second) {
  // 1 is the success value, so an import with no frame goes on without a stamp.
  return f_ ? f_->waterMark(file, first, second) : 1;
}

void OutlineFrame::setPriceFile(const std::string& priceFile) {
  if (f_) f_->setPriceFile(priceFile);
}

}  // namespace quenby
