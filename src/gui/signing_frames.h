#pragma once
// The main window's four signing-frame slots (bjcaF, ktcaF, fjcaF, hrptF): each authority's
// frame host lives in the host panel PnlOCX from its creation until it is freed; opening a
// classic project keeps only the slot of its own authority, the encryption re-creates the
// "HRPT" and "FJCA_KT" frames. The frames call back into the main window through
// ISealCallbacks.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "gui/bjca_frame_host.h"
#include "gui/fjca_frame_host.h"
#include "gui/hrpt_frame_host.h"
#include "gui/kt_frame_host.h"
#include "workspace/outline_frame.h"

namespace quenby {

class SigningFrames {
 public:
  // hostPanel: PnlOCX. callbacks: the main window's seal callbacks. ca: makes the controls.
  SigningFrames(QWidget* hostPanel, ISealCallbacks* callbacks, ICertificateAuthority* ca);
  ~SigningFrames();

  // The frame of that authority; null when none exists.
  SigningFrame* frame(const Authority& ca) const;
  HrptFrameHost* hrpt() const { return hrpt_; }
  KtFrameHost* kt() const { return kt_; }
  BjcaFrameHost* bjca() const { return bjca_; }
  FjcaFrameHost* fjca() const { return fjca_; }
  // The host of that authority's frame; null when none exists.
  QWidget* host(const Authority& ca) const;

  // Frees the other three authorities' frames and creates this one's when it does not exist.
  // Throws when it cannot be created (ControlNotInstalled). Other codes change nothing.
  void keepOnly(const Authority& ca);
  // Creates the frame when it does not exist; throws when it cannot.
  void create(const Authority& ca);
  void free(const Authority& ca);
  // Frees every frame (another workflow puts its own frame into the panel).
  void freeAll();
  // Frees and creates it again (after the encrypt button).
  void recreate(const Authority& ca);
  // Closes the document the frame shows and clears its hint, when the frame exists.
  void closeDocuments(const Authority& ca);

 private:
  QWidget* panel_;
  ISealCallbacks* callbacks_;
  ICertificateAuthority* ca_;
  QPointer<HrptFrameHost> hrpt_;
  QPointer<KtFrameHost> kt_;
  QPointer<BjcaFrameHost> bjca_;
  QPointer<FjcaFrameHost> fjca_;
};

}  // namespace quenby
