#pragma once
// The desktop the program is at home on: Qt's own dialogs and buttons in Chinese, and the
// embedded browser's start-up chatter off the terminal unless someone asks for it.
#include <QString>

namespace quenby {

// Loads Qt's Simplified Chinese translations (Qt's base and WebEngine texts) into the
// application; false when none could be loaded (the standard texts then stay English).
// Call once the application object exists.
bool installChineseTranslations();

// Silences the browser engine's informational and debug output unless QT_LOGGING_RULES or
// QUENBY_BROWSER_LOG says otherwise. Call before the first browser is made.
void quietBrowserLogging();

// The folder Qt's translations are read from.
QString qtTranslationsFolder();

}  // namespace quenby
