#pragma once
// What entering a package's workspace asks of the main window's shell (the project list) and
// of the workflow the package opens in.
#include <set>
#include <string>

#include "core/authority.h"
#include "workspace/package/package_check.h"
#include "workspace/package/project_list.h"

namespace quenby {

class IPackageShell {
 public:
  virtual ~IPackageShell() = default;
  // Clears the workspace of the package open before; the entry's first step.
  virtual void clearPackageWorkspace() = 0;
  // The selected project list row; nullptr when none.
  virtual const ProjectRow* selectedRow() const = 0;
  // The names of the bid folders the list's rows open (as cut now and by earlier builds).
  virtual std::set<std::string> listedBidFolderNames() const = 0;
  // The settings window, as its tool button opens it.
  virtual void openSettings() = 0;
  // The package version check; on Restart the message has been shown and the program told
  // to end.
  virtual PackageCheck checkProjectVersion() = 0;
  // The package's guide text.
  virtual void showGuide() = 0;
  // Once the bid folder is set: when the package's working files name its documents in
  // another folder (the bid-document folder was changed or reset), says which folder and how
  // to set it back. Nothing is moved.
  virtual void sayWhereDocumentsAre() = 0;
};

// The package authority's frame made ready as a workspace is entered.
class ISigningFrameSetup {
 public:
  virtual ~ISigningFrameSetup() = default;
  // Frees the other frames, creates this one when missing and sets it up (tools, environment
  // version). Throws when a frame cannot be created or freed.
  virtual void prepareSigningFrame(const Authority& ca, const std::string& environmentVersion) = 0;
};

}  // namespace quenby
