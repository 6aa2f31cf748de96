#pragma once
// The signing frames one panel holds, at most one per authority, each in its host from its
// creation until it is freed. The main window's classic workspace, its hosted workspace and
// the login window each keep one holder over their panel.
#include <QPointer>
#include <QWidget>
#include <map>

#include "core/authority.h"
#include "gui/frame_host.h"

namespace quenby {

class FrameHolder {
 public:
  // options: what every frame made here gets (the certificate authority, the seal callbacks...).
  FrameHolder(QWidget* hostPanel, FrameHostOptions options) : panel_(hostPanel), options_(std::move(options)) {}
  ~FrameHolder() { freeAll(); }
  FrameHolder(const FrameHolder&) = delete;
  FrameHolder& operator=(const FrameHolder&) = delete;

  // The host of that authority's frame; null when none exists.
  FrameHost* host(const Authority& ca) const;
  // That authority's frame; null when none exists.
  SigningFrame* frame(const Authority& ca) const;
  // Creates the frame when it does not exist; throws when it cannot (ControlNotInstalled).
  FrameHost& create(const Authority& ca);
  void free(const Authority& ca);
  // Frees every frame but that authority's (None: every frame).
  void freeOthers(const Authority& ca);
  void freeAll() { freeOthers(Authority::None); }
  // Frees the other authorities' frames and creates this one's when it does not exist. Throws
  // when it cannot be created. An unknown code changes nothing.
  void keepOnly(const Authority& ca);
  // Frees and creates it again.
  void recreate(const Authority& ca);
  // Closes the document the frame shows and clears its hint, when the frame exists.
  void closeDocuments(const Authority& ca);

 private:
  QPointer<QWidget> panel_;
  FrameHostOptions options_;
  std::map<Authority::Kind, QPointer<FrameHost>> hosts_;
};

}  // namespace quenby
