#pragma once
// What the workspace's controllers ask of the main window itself: which page it shows and
// whether its encrypted marker is up. The main window answers; tests hand a fake.
#include "workspace/package/main_window_state.h"

namespace quenby {

class IWorkspaceWindow {
 public:
  virtual ~IWorkspaceWindow() = default;
  // The page the page control shows.
  virtual MainPage activePage() const = 0;
  // The encrypted marker (imgEncrypt) shows: the open package's bid is encrypted.
  virtual bool encryptedMarkerShown() const = 0;
};

}  // namespace quenby
