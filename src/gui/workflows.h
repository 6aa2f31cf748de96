#pragma once
// The classic and the hosted workflow over the main window's pages and frames: each keeps in
// one place what its packages do at the shell's steps and what the encryption asks of them.
#include "workspace/workflow.h"

namespace quenby {

class ClassicWorkspacePage;
class HostedWorkspaceController;
class HostedWorkspacePage;
class MainWindow;

// The response outline in the classic page; the package authority's frame in the main window.
class ClassicWorkflow : public IWorkflow {
 public:
  ClassicWorkflow(MainWindow& window, ClassicWorkspacePage& page, HostedWorkspacePage& hostedPage)
      : window_(window), page_(page), hostedPage_(hostedPage) {}

  bool hosted() const override { return false; }
  void enter() override;
  void forgetPackage() override;
  void closeFrameDocuments(const Authority& ca) override;
  void prepareFrameForPage(const Authority& ca) override;
  std::optional<std::string> missingUpload() override { return std::nullopt; }
  void enterMarkingPage() override {}
  SigningFrame* signingFrame(const Authority& ca) override;
  void recreateFrame(const Authority& ca, const std::string& environmentVersion) override;
  TreeModel& stateTree() override;
  void saveStateTree() override;

 private:
  MainWindow& window_;
  ClassicWorkspacePage& page_;
  HostedWorkspacePage& hostedPage_;
};

// The upload, review and seal trees in the hosted page, with the page's own frames.
class HostedWorkflow : public IWorkflow {
 public:
  HostedWorkflow(MainWindow& window, HostedWorkspacePage& page, HostedWorkspaceController& workspace)
      : window_(window), page_(page), workspace_(workspace) {}

  bool hosted() const override { return true; }
  void enter() override;
  void forgetPackage() override;
  void closeFrameDocuments(const Authority& ca) override;
  void prepareFrameForPage(const Authority& ca) override;
  std::optional<std::string> missingUpload() override;
  void enterMarkingPage() override;
  SigningFrame* signingFrame(const Authority& ca) override;
  void recreateFrame(const Authority& ca, const std::string& environmentVersion) override;
  TreeModel& stateTree() override;
  void saveStateTree() override;

 private:
  MainWindow& window_;
  HostedWorkspacePage& page_;
  HostedWorkspaceController& workspace_;
};

}  // namespace quenby
