/*
 * Wraps a FrameHolder over the hosted panel and acts only for authorities whose traits report
 * seals; for the others every call returns at once. A frame is closed and its hint cleared each
 * time a step ensures it. Controllers get one FrameAdapter per kind, and the adapter looks the
 * frame up again on each use, so freeing and recreating the frame never leaves them with a stale
 * pointer.
 */
#include "gui/hosted_frames.h"

#include "workspace/frame_adapter.h"

namespace quenby {

HostedFrames::HostedFrames(QWidget* hostPanel, HostedFrameOptions options) : frames_(hostPanel, std::move(options)) {}

HostedFrames::~HostedFrames() = default;

void HostedFrames::ensure(const Authority& ca) {
  if (!ca.traits().sealReports) return;
  // create reuses an existing frame, so entering a step twice only closes its documents again.
  SigningFrame& f = frames_.create(ca).frame();
  f.close();
  f.setHint("");
}

void HostedFrames::prepare(const Authority& ca, const std::string& environmentVersion) {
  if (!ca.traits().sealReports) return;
  frames_.freeOthers(ca);
  ensure(ca);
  // ensure has just created the frame or thrown, so the pointer is not null here.
  SigningFrame& f = *frames_.frame(ca);
  f.enableSealTools(true);
  f.setBusinessName(environmentVersion);
}

void HostedFrames::recreate(const Authority& ca, const std::string& environmentVersion) {
  if (!ca.traits().sealReports) return;
  frames_.free(ca);
  ensure(ca);
  frames_.frame(ca)->setBusinessName(environmentVersion);
}

IReviewFrame* HostedFrames::frame(const Authority& ca) {
  if (!frames_.frame(ca)) return nullptr;
  std::unique_ptr<FrameAdapter>& a = adapters_[ca.kind()];
  // Cached per kind. The adapter holds a lookup rather than the frame, so it stays valid across
  // free and recreate.
  if (!a) a = std::make_unique<FrameAdapter>([this, kind = ca.kind()] { return frames_.frame(kind); });
  return a.get();
}

}  // namespace quenby
