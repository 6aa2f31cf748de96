#pragma once
// The desktop's openers: xdg-open for a page or a folder, the file manager's own D-Bus call to
// show a file. An opener tells whether a program took what it was given only by its exit code,
// and it may wait for that program to close: it is watched, never waited for. It is unparented,
// so that closing a window never takes a browser or a file manager down with it.
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "workspace/encryption/encryption_controller.h"

namespace quenby {

// Starts the opener and returns at once. `failed` follows on the main thread, with the reason,
// when it cannot start or ends in failure; whatever `failed` throws is logged there.
void startDesktopOpener(const QString& program, const QStringList& arguments,
                        std::function<void(const std::string& why)> failed);

// The file manager asked to select the file; where none answers that call, xdg-open is given
// the file's folder.
class DesktopFileManager final : public IFileLocationLauncher {
 public:
  void showFileLocation(const std::string& file, std::function<void(const std::string& why)> notShown) override;
};

}  // namespace quenby
