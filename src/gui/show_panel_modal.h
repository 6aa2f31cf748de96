#pragma once
// ShowPanelModal: shows a panel of a window as a modal dialog of its own and gives it back.
#include <string>

class QWidget;

namespace quenby {

// Property of a button inside the panel that closes the dialog with OK (its modal result).
inline constexpr const char* kModalResultOk = "modalResultOk";

// Moves the panel into a new dialog (the panel's font and colour, the caption, a dialog
// border, sized to the panel, centred on `owner`), runs it modally and, whatever happens,
// hides the panel and returns it to its former parent. True when a button of the panel whose
// property kModalResultOk is true closed it.
bool ShowPanelModal(QWidget* panel, const std::string& caption, QWidget* owner = nullptr);

}  // namespace quenby
