#pragma once
// What the classic outline's modules share: the page they drive, the window's state, the login's
// session and the server's policy, the package authority's frame and the outline's file.
#include <functional>
#include <string>

#include "common/datetime.h"

#include "core/server_policy.h"
#include "core/session.h"
#include "workspace/classic/classic_outline_view.h"
#include "workspace/classic/outline_frame.h"
#include "workspace/package/main_window_state.h"
#include "workspace/price/price_ui.h"

namespace quenby {

struct ClassicContext {
  IClassicOutlineView& view;
  MainWindowState& w;
  const Session& session;
  const ServerPolicy& policy;
  // The main window's frame of that authority as it is now (frames are freed and re-created);
  // null when there is none.
  std::function<SigningFrame*(const Authority&)> frames;
  // Messages of the price-PDF hash steps.
  IPriceUi& priceUi;

  OutlineFrame frame() const { return OutlineFrame(w.gCA, frames ? frames(w.gCA) : nullptr); }
  // Writes the outline's file (SaveOutlineTree).
  void save() const;
  bool encrypted() const { return view.projectEncrypted(); }
};

// The watermark texts of the frames that stamp them: the text, a blank and the time
// "YYYY-MM-DD HH:nn:ss".
std::string watermarkText(const std::string& text, const common::LocalTime& now);

}  // namespace quenby
