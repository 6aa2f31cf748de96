#pragma once
// What the classic and the hosted entry both take from the chosen project row: the
// certificate-client version check and the project's settings for the working session.
#include "core/server_policy.h"
#include "core/session.h"
#include "workspace/package/main_window_state.h"
#include "workspace/package/project_list.h"

namespace quenby {

enum class CaVersionVerdict {
  Pass,    // no check asked, or the local client is recent enough
  Warn,    // older, and the row only warns: show its tips title and go on
  Refuse,  // older, and the row refuses: back to the list with its tips title
};

// Keeps the row's minimum version and the session's certificate client version in w for later
// steps.
CaVersionVerdict checkCaVersion(const ProjectRow& row, const Session& session, MainWindowState& w);

// The settings both entries copy into the window state, the session (the supplier's name) and
// the server's policy (the package's flags).
void copyProjectSettings(const ProjectRow& row, MainWindowState& w, Session& session, ServerPolicy& policy);

}  // namespace quenby
