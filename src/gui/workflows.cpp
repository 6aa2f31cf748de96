#include "gui/workflows.h"

#include "gui/classic_workspace_page.h"
#include "gui/hosted_workspace_page.h"
#include "gui/main_window.h"
#include "gui/price_pages.h"
#include "workspace/frame_adapter.h"
#include "workspace/hosted/hosted_checks.h"
#include "workspace/package/outline_tree.h"

namespace quenby {

// ---- classic ------------------------------------------------------------------------------

// The encryption's frame is looked up at every call: the window frees and re-creates frames.
ClassicWorkflow::ClassicWorkflow(MainWindow& window, ClassicWorkspacePage& page, HostedWorkspacePage& hostedPage)
    : window_(window),
      page_(page),
      hostedPage_(hostedPage),
      frame_(std::make_unique<FrameAdapter>([this] { return window_.signingFrames().frame(frameCa_); })) {}

ClassicWorkflow::~ClassicWorkflow() = default;

// One frame of an authority in the panel at a time: the hosted page's frames go first.
void ClassicWorkflow::enter() {
  hostedPage_.frames().freeAll();
  page_.enter();
}

void ClassicWorkflow::forgetPackage() {
  page_.clearPackage();
  // The quotation page shown is the package's before; it would save into the new one's files.
  PricePages& prices = window_.pricePages();
  if (prices.browserCreated()) prices.bridge().LoadPage("about:blank");
}

void ClassicWorkflow::closeFrameDocuments(const Authority& ca) { window_.signingFrames().closeDocuments(ca); }

// The workspace page entered again shows its selected node's document, not an empty frame.
void ClassicWorkflow::prepareFrameForPage(const Authority& ca) {
  window_.prepareFrameForPage(ca);
  if (window_.activePage() == MainPage::Workspace) page_.navigation().reshowSelection();
}

IEncryptFrame* ClassicWorkflow::encryptFrame(const Authority& ca) {
  frameCa_ = ca;
  return window_.signingFrames().frame(ca) ? frame_.get() : nullptr;
}

void ClassicWorkflow::recreateFrame(const Authority& ca, const std::string&) { window_.signingFrames().recreate(ca); }

TreeModel& ClassicWorkflow::stateTree() { return window_.state().tv; }

void ClassicWorkflow::saveStateTree() { SaveOutlineTree(window_.state()); }

void ClassicWorkflow::prepareSigningFrame(const Authority& ca, const std::string& environmentVersion) {
  hostedPage_.frames().freeAll();
  page_.prepareSigningFrame(ca, environmentVersion);
}

int ClassicWorkflow::saveQuotation() {
  window_.pricePages().actions().PricesaveClick();
  return window_.state().PriceSave_status;
}

// ---- hosted -------------------------------------------------------------------------------

HostedWorkflow::HostedWorkflow(MainWindow& window, HostedWorkspacePage& page)
    : window_(window),
      page_(page),
      frame_(std::make_unique<FrameAdapter>([this] { return page_.frames().signingFrame(frameCa_); })) {}

HostedWorkflow::~HostedWorkflow() = default;

// One frame of an authority in the panel at a time: the main window's classic frames go first.
void HostedWorkflow::enter() {
  window_.signingFrames().freeAll();
  page_.enter();
}

void HostedWorkflow::forgetPackage() { page_.clearPackage(); }

void HostedWorkflow::closeFrameDocuments(const Authority& ca) { page_.frames().close(ca); }

void HostedWorkflow::prepareFrameForPage(const Authority& ca) { page_.frames().ensure(ca); }

std::optional<std::string> HostedWorkflow::missingUpload() {
  std::string missing = FindMissingUpload(window_.state().tvsaas);
  if (missing.empty()) return std::nullopt;
  return missing;
}

void HostedWorkflow::enterMarkingPage() { page_.enterMarkingPage(); }

IEncryptFrame* HostedWorkflow::encryptFrame(const Authority& ca) {
  frameCa_ = ca;
  return page_.frames().signingFrame(ca) ? frame_.get() : nullptr;
}

void HostedWorkflow::recreateFrame(const Authority& ca, const std::string& environmentVersion) {
  page_.frames().recreate(ca, environmentVersion);
}

TreeModel& HostedWorkflow::stateTree() { return window_.state().tvsaas; }

void HostedWorkflow::saveStateTree() { page_.workspace().SaveUploadTree(); }

void HostedWorkflow::enterSealStep() { page_.enterSeal(); }

void HostedWorkflow::prepareSigningFrame(const Authority& ca, const std::string& environmentVersion) {
  page_.frames().prepare(ca, environmentVersion);
}

}  // namespace quenby
