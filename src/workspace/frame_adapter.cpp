/*
 * Forwards each encryption and review step to the signing frame that frame() returns at the moment
 * of the call, so a frame the window has freed and re-created is never reached through an old
 * pointer. With no frame every step does nothing and each query gives its empty answer: false, an
 * empty hint, or 1 from waterMark.
 */
#include "workspace/frame_adapter.h"

namespace quenby {

bool FrameAdapter::Is_Sign(const std::string& file) {
  SigningFrame* f = frame();
  return f && f->isSigned(file);
}

// Unlike closeDocuments, this also clears the hint, so a later open that compares the file with
// the hint does not take the file as already shown.
void FrameAdapter::closeDocument() {
  if (SigningFrame* f = frame()) {
    f->close();
    f->setHint("");
  }
}

void FrameAdapter::closeDocuments() {
  if (SigningFrame* f = frame()) f->close();
}

void FrameAdapter::open(const std::string& file) {
  // No document to show: the controls would only report a path error.
  if (SigningFrame* f = frame(); f && !file.empty()) f->open(file);
}

std::string FrameAdapter::hint() const {
  SigningFrame* f = frame();
  return f ? f->hint() : std::string();
}

void FrameAdapter::setHint(const std::string& hint) {
  if (SigningFrame* f = frame()) f->setHint(hint);
}

void FrameAdapter::enableSealTools(bool on) {
  if (SigningFrame* f = frame()) f->enableSealTools(on);
}

int FrameAdapter::waterMark(const std::string& file, const std::string& text1, const std::string& text2) {
  SigningFrame* f = frame();
  return f ? f->waterMark(file, text1, text2) : 1;
}

void FrameAdapter::setPriceFile(const std::string& file) {
  if (SigningFrame* f = frame()) f->setPriceFile(file);
}

bool FrameAdapter::currentPosition(std::string& position, int& page) {
  SigningFrame* f = frame();
  return f && f->startXY(position, page);
}

void FrameAdapter::showPosition(const std::string& position) {
  if (SigningFrame* f = frame()) f->goTo(position);
}

}  // namespace quenby
