#pragma once
// The help buttons: the page named in "HelpUrl.txt" opened by the desktop's browser, and the
// address shown to open by hand when no browser takes it.
#include <QWidget>
#include <filesystem>

namespace quenby {

// Returns at once; a failure to open is said in a box over `parent` when the desktop's opener
// reports it.
void openHelpPage(const std::filesystem::path& programFolder, QWidget* parent);

}  // namespace quenby
