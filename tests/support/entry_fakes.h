#pragma once
// The main window's shell and the workflow's frame set-up as entering a workspace asks them:
// what each was asked, and the answers set beforehand.
#include <exception>
#include <string>
#include <vector>

#include "workspace/hosted/hosted_upload_controller.h"
#include "workspace/package/package_shell.h"
#include "workspace/package/workspace_window.h"

namespace entrytest {

using namespace quenby;

// The main window: the page it shows (the workspace by default) and its encrypted marker.
struct FakeWorkspaceWindow : IWorkspaceWindow {
  MainPage page = MainPage::Workspace;
  bool encrypted = false;
  MainPage activePage() const override { return page; }
  bool encryptedMarkerShown() const override { return encrypted; }
};

// The project list: the row selected (none by default), the version check's answer (or the
// error it throws), and how often each step was asked.
struct FakePackageShell : IPackageShell {
  const ProjectRow* row = nullptr;
  std::set<std::string> listedNames;
  PackageCheck check;
  std::exception_ptr checkError;
  int clears = 0, settingsOpened = 0, checks = 0, guides = 0, documentNotices = 0;
  void clearPackageWorkspace() override { ++clears; }
  const ProjectRow* selectedRow() const override { return row; }
  std::set<std::string> listedBidFolderNames() const override { return listedNames; }
  void openSettings() override { ++settingsOpened; }
  PackageCheck checkProjectVersion() override {
    ++checks;
    if (checkError) std::rethrow_exception(checkError);
    return check;
  }
  void showGuide() override { ++guides; }
  void sayWhereDocumentsAre() override { ++documentNotices; }
};

// The workflow's frame set-up: "authority/environment version" of every frame prepared; the
// error it throws when one is set.
struct FakeFrameSetup : ISigningFrameSetup {
  std::vector<std::string> prepared;
  std::exception_ptr error;
  void prepareSigningFrame(const Authority& ca, const std::string& environmentVersion) override {
    if (error) std::rethrow_exception(error);
    prepared.push_back(ca.code() + "/" + environmentVersion);
  }
};

// The classic outline: the nodes selected through it and how often it was saved.
struct FakeOutlineSelection : IOutlineSelection {
  std::vector<TreeNode*> selected;
  int saves = 0;
  void selectOutlineNode(TreeNode* node) override { selected.push_back(node); }
  void saveOutline() override { ++saves; }
};

}  // namespace entrytest
