#pragma once
// The signing frames of the hosted workspace in the document host panel (PnlOCX): the
// "HRPT" and "FJCA_KT" frames, one at a time, created when a step needs them and freed when
// another authority's package opens; and the frame as the workspace's controllers use it.
#include <QPointer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/certificate_authority.h"
#include "signing/frame_ui.h"
#include "signing/signing_frame.h"
#include "workspace/review_marking_controller.h"

class QWidget;

namespace quenby {

class FrameAdapter;
class HrptFrameHost;
class KtFrameHost;

struct HostedFrameOptions {
  ISealCallbacks* mainFrm = nullptr;   // the seal reports
  ICertificateAuthority* ca = nullptr; // makes the frames' controls
  // Tests: the frames' messages, PINs and certificate choices without dialogs.
  std::function<void(const std::string&)> messageSink;
  std::function<std::optional<std::string>(const std::string& holder)> pinSource;
  std::function<std::optional<size_t>(const std::vector<std::string>&)> certificateChooser;
};

class HostedFrames {
 public:
  HostedFrames(QWidget* hostPanel, HostedFrameOptions options);
  ~HostedFrames();

  // The authority's frame: the other one freed, this one created when missing, its documents
  // closed and its hint cleared, its seal tools on; environmentVersion goes to "HRPT".
  // Throws when the frame cannot be created (the software CA is not set up).
  void prepare(const Authority& ca, const std::string& environmentVersion = {});
  // Creates when missing, closes the documents, clears the hint (entering a step).
  void ensure(const Authority& ca);
  // Frees both frames (a classic package opens: its own frame takes the panel).
  void freeAll();
  // The authority's frame freed and made anew with no document and an empty hint (after the
  // encrypt button); environmentVersion goes to "HRPT" as on entry.
  void recreate(const Authority& ca, const std::string& environmentVersion = {});
  // Closes the documents of the authority's frame when it exists.
  void close(const Authority& ca);
  // The authority's frame as the controllers use it; nullptr when it does not exist.
  IReviewFrame* frame(const Authority& ca);
  // The authority's frame itself; nullptr when it does not exist.
  SigningFrame* signingFrame(const Authority& ca) const;

  HrptFrameHost* hrpt() const { return hrpt_; }
  KtFrameHost* kt() const { return kt_; }

 private:
  void freeHrpt();
  void freeKt();

  QPointer<QWidget> panel_;
  HostedFrameOptions options_;
  HrptFrameHost* hrpt_ = nullptr;
  KtFrameHost* kt_ = nullptr;
  // One per authority asked for, each finding the frame as it is now.
  std::map<Authority::Kind, std::unique_ptr<FrameAdapter>> adapters_;
};

}  // namespace quenby
