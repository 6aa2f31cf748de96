#pragma once
// The signing frames of the hosted workspace in the document host panel (PnlOCX): the frame
// of the package's authority (only those whose frames report seals take part), created when
// a step needs it and freed when another authority's package opens; and the frame as the
// workspace's controllers use it.
#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "gui/frame_holder.h"
#include "signing/signing_frame.h"
#include "workspace/hosted/review_marking_controller.h"

namespace quenby {

class FrameAdapter;

// The seal reports, the certificate authority and (tests) the dialogs' answers.
using HostedFrameOptions = FrameHostOptions;

class HostedFrames {
 public:
  HostedFrames(QWidget* hostPanel, HostedFrameOptions options);
  ~HostedFrames();

  // The authority's frame: the others freed, this one created when missing, its documents
  // closed and its hint cleared, its seal tools on, environmentVersion as its business name.
  // Throws when the frame cannot be created (the software CA is not set up).
  void prepare(const Authority& ca, const std::string& environmentVersion = {});
  // Creates when missing, closes the documents, clears the hint (entering a step).
  void ensure(const Authority& ca);
  // Frees every frame (a classic package opens: its own frame takes the panel).
  void freeAll() { frames_.freeAll(); }
  // The authority's frame freed and made anew with no document and an empty hint (after the
  // encrypt button); environmentVersion as on entry.
  void recreate(const Authority& ca, const std::string& environmentVersion = {});
  // Closes the documents of the authority's frame when it exists.
  void close(const Authority& ca) { frames_.closeDocuments(ca); }
  // The authority's frame as the controllers use it; nullptr when it does not exist.
  IReviewFrame* frame(const Authority& ca);
  // The authority's frame itself and its host; nullptr when it does not exist.
  SigningFrame* signingFrame(const Authority& ca) const { return frames_.frame(ca); }
  FrameHost* host(const Authority& ca) const { return frames_.host(ca); }
  FrameHost* hrpt() const { return host(Authority::Hrpt); }
  FrameHost* kt() const { return host(Authority::Kt); }

 private:
  FrameHolder frames_;
  // One per authority asked for, each finding the frame as it is now.
  std::map<Authority::Kind, std::unique_ptr<FrameAdapter>> adapters_;
};

}  // namespace quenby
