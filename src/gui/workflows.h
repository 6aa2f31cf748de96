#pragma once
// The classic and the hosted workflow over the main window's pages and frames: each keeps in
// one place what its packages do at the shell's steps and what the encryption asks of them.
#include <memory>

#include "workspace/package/package_shell.h"
#include "workspace/package/workflow.h"

namespace quenby {

class ClassicWorkspacePage;
class FrameAdapter;
class HostedWorkspacePage;
class MainWindow;

// The response outline in the classic page; the package authority's frame in the main window.
class ClassicWorkflow : public IWorkflow, public ISigningFrameSetup {
 public:
  ClassicWorkflow(MainWindow& window, ClassicWorkspacePage& page, HostedWorkspacePage& hostedPage);

  ~ClassicWorkflow() override;
  Workflow kind() const override { return Workflow::Classic; }
  void enter() override;
  void forgetPackage() override;
  void closeFrameDocuments(const Authority& ca) override;
  void prepareFrameForPage(const Authority& ca) override;
  std::optional<std::string> missingUpload() override { return std::nullopt; }
  void enterMarkingPage() override {}
  IEncryptFrame* encryptFrame(const Authority& ca) override;
  void recreateFrame(const Authority& ca, const std::string& environmentVersion) override;
  TreeModel& stateTree() override;
  void saveStateTree() override;
  int saveQuotation() override;
  // The hosted page's frames go first: one frame of an authority in the panel at a time.
  void prepareSigningFrame(const Authority& ca, const std::string& environmentVersion) override;

 private:
  MainWindow& window_;
  ClassicWorkspacePage& page_;
  HostedWorkspacePage& hostedPage_;
  Authority frameCa_;
  std::unique_ptr<FrameAdapter> frame_;
};

// The upload, review and seal trees in the hosted page, with the page's own frames.
class HostedWorkflow : public IWorkflow, public ISigningFrameSetup {
 public:
  HostedWorkflow(MainWindow& window, HostedWorkspacePage& page);

  ~HostedWorkflow() override;
  Workflow kind() const override { return Workflow::Hosted; }
  void enter() override;
  void forgetPackage() override;
  void closeFrameDocuments(const Authority& ca) override;
  void prepareFrameForPage(const Authority& ca) override;
  std::optional<std::string> missingUpload() override;
  void enterMarkingPage() override;
  IEncryptFrame* encryptFrame(const Authority& ca) override;
  void recreateFrame(const Authority& ca, const std::string& environmentVersion) override;
  TreeModel& stateTree() override;
  void saveStateTree() override;
  void enterSealStep() override;
  void prepareSigningFrame(const Authority& ca, const std::string& environmentVersion) override;

 private:
  MainWindow& window_;
  HostedWorkspacePage& page_;
  Authority frameCa_;
  std::unique_ptr<FrameAdapter> frame_;
};

}  // namespace quenby
