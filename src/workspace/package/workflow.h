#pragma once
// The two workflows a package is answered in: the classic one (the response outline, its
// documents and the package authority's frame in the main window) and the hosted one (the
// upload, review and seal trees with their own frames). What differs between them lives in one
// object per workflow; the open package's workflow chooses one, and the shell, the price
// buttons and the encryption ask the chosen one instead of testing the row's request method
// each time.
#include <memory>
#include <optional>
#include <string>

#include "core/authority.h"
#include "core/open_package.h"
#include "workspace/package/tree_model.h"

namespace quenby {

class IEncryptFrame;

// The signing frames' documents, closed before a step writes a file a frame may show.
class IFrameDocuments {
 public:
  virtual ~IFrameDocuments() = default;
  // Closes whatever document the frame of that authority shows, when the frame exists.
  virtual void closeFrameDocuments(const Authority& ca) = 0;
};

class IWorkflow : public IFrameDocuments {
 public:
  virtual Workflow kind() const = 0;
  bool hosted() const { return kind() == Workflow::Hosted; }

  // Opening a package of this workflow: the other workflow's frames go, the workspace is entered.
  virtual void enter() = 0;
  // Another package opens: this workflow's pages, controllers and frames forget the one before.
  virtual void forgetPackage() = 0;
  // After a page change: the frame made when missing, its documents closed and its hint cleared.
  virtual void prepareFrameForPage(const Authority& ca) = 0;
  // Before the marking page: the text of the first upload item still without a file; nullopt
  // when there is none (or the workflow has no upload tree).
  virtual std::optional<std::string> missingUpload() = 0;
  // The marking page entered: the volume list refilled, the review tree deselected.
  virtual void enterMarkingPage() = 0;

  // ---- what the encryption asks ----
  // The authority's frame as the encryption uses it; null when the frame does not exist.
  virtual IEncryptFrame* encryptFrame(const Authority& ca) = 0;
  // The authority's frame freed and made anew with no document (after the encrypt button).
  virtual void recreateFrame(const Authority& ca, const std::string& environmentVersion) = 0;
  // The tree the package's encrypted state is kept in, and its file: the classic outline or the
  // hosted upload tree.
  virtual TreeModel& stateTree() = 0;
  virtual void saveStateTree() = 0;
  // Classic: "报价保存" run from the quotation page; its status (1 = saved).
  virtual int saveQuotation() { return 0; }
  // Hosted: the seal step entered ("盖章").
  virtual void enterSealStep() {}
  // The encrypt button ("标书加密") starts this workflow's encryption. When it does not, the
  // button only re-creates the frame.
  virtual bool encryptsFromButton() const { return true; }
};

// A package whose row's request method names neither workflow ("0" classic, "1" hosted): it is
// answered in the classic workspace, but its bid is not the client's to encrypt.
class UndeclaredWorkflow final : public IWorkflow {
 public:
  explicit UndeclaredWorkflow(IWorkflow& classic) : classic_(classic) {}
  Workflow kind() const override { return classic_.kind(); }
  void enter() override { classic_.enter(); }
  void forgetPackage() override { classic_.forgetPackage(); }
  void closeFrameDocuments(const Authority& ca) override { classic_.closeFrameDocuments(ca); }
  void prepareFrameForPage(const Authority& ca) override { classic_.prepareFrameForPage(ca); }
  std::optional<std::string> missingUpload() override { return classic_.missingUpload(); }
  void enterMarkingPage() override { classic_.enterMarkingPage(); }
  IEncryptFrame* encryptFrame(const Authority& ca) override { return classic_.encryptFrame(ca); }
  void recreateFrame(const Authority& ca, const std::string& environmentVersion) override {
    classic_.recreateFrame(ca, environmentVersion);
  }
  TreeModel& stateTree() override { return classic_.stateTree(); }
  void saveStateTree() override { classic_.saveStateTree(); }
  int saveQuotation() override { return classic_.saveQuotation(); }
  void enterSealStep() override { classic_.enterSealStep(); }
  bool encryptsFromButton() const override { return false; }

 private:
  IWorkflow& classic_;
};

// Both workflows and the one the open package follows. Built before the workflows exist (the
// shell and the workspaces need each other); set once they do.
class Workflows final : public IFrameDocuments {
 public:
  explicit Workflows(const OpenPackage& package) : package_(package) {}

  void set(IWorkflow& classic, IWorkflow& hosted) {
    classic_ = &classic;
    hosted_ = &hosted;
    undeclared_ = std::make_unique<UndeclaredWorkflow>(classic);
  }

  // The open package's workflow. A package whose row names none, and the program before any
  // row named one, get the classic workspace without its encryption.
  IWorkflow& current() const { return package_.workflowDeclared() ? of(package_.workflow()) : *undeclared_; }
  IWorkflow& of(Workflow workflow) const { return workflow == Workflow::Hosted ? *hosted_ : *classic_; }
  IWorkflow& classic() const { return *classic_; }
  IWorkflow& hosted() const { return *hosted_; }
  bool ready() const { return classic_ && hosted_; }

  // The current workflow's frames.
  void closeFrameDocuments(const Authority& ca) override { current().closeFrameDocuments(ca); }

 private:
  const OpenPackage& package_;
  IWorkflow* classic_ = nullptr;
  IWorkflow* hosted_ = nullptr;
  std::unique_ptr<UndeclaredWorkflow> undeclared_;
};

}  // namespace quenby
