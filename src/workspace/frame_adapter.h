#pragma once
// The package authority's signing frame as the workspace's steps see it (the encryption, the
// hosted trees and marking, the classic deviation import), looked up at every call because
// the window frees and re-creates its frames. Every authority goes through this one adapter:
// what differs is the frame's own business behind the frame seam.
#include <functional>
#include <string>

#include "signing/signing_frame.h"
#include "workspace/encryption/encryption_controller.h"
#include "workspace/hosted/review_marking_controller.h"

namespace quenby {

class FrameAdapter final : public IEncryptFrame, public IReviewFrame {
 public:
  // frame: the frame as it is now; null when there is none (then every step does nothing).
  explicit FrameAdapter(std::function<SigningFrame*()> frame) : frame_(std::move(frame)) {}

  SigningFrame* frame() const { return frame_ ? frame_() : nullptr; }

  // IEncryptFrame (only asked for while the frame exists)
  IKeyFrame& keys() override { return *frame(); }
  bool Is_Sign(const std::string& file) override;
  void closeDocument() override;
  void disableSealTools() override { enableSealTools(false); }

  // IUploadFrame, IReviewFrame
  void closeDocuments() override;
  void open(const std::string& file) override;
  std::string hint() const override;
  void setHint(const std::string& hint) override;
  void enableSealTools(bool on) override;
  int waterMark(const std::string& file, const std::string& text1, const std::string& text2) override;
  void setPriceFile(const std::string& file) override;
  bool currentPosition(std::string& position, int& page) override;
  void showPosition(const std::string& position) override;

 private:
  std::function<SigningFrame*()> frame_;
};

}  // namespace quenby
