#pragma once
// Inside the encryption controller: what a run takes from the main thread when it starts, and
// the helpers its steps use on the worker. Not for other modules.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/open_package.h"
#include "workspace/encryption/encryption_controller.h"
#include "workspace/encryption/encryption_steps.h"
#include "workspace/package/tree_model.h"
#include "workspace/price/price_ui.h"

namespace quenby {

// A copy of a tree the worker may read while the window keeps its own.
std::unique_ptr<TreeModel> cloneTree(const TreeModel& tree);

// Everything the run reads of the window, the open package, the session and the server's
// policy, copied on the main thread at its start.
struct EncryptInput {
  bool hosted = false;
  MainPage page = MainPage::List;
  std::optional<ProjectRow> row;
  OpenPackage package;
  std::string programFolder;    // as the program always spelled it: no trailing "/"
  std::string bidDocumentRoot;  // the setting's bid-document folder (may be empty)
  // The package's name as the server gives it, never cut: names the export subfolder.
  std::string exportPackageName;
  // The bid folders' names the project list gives its rows: no export goes into one.
  std::set<std::string> listedBidFolderNames;
  Session session;
  ServerPolicy policy;
  Authority gCA;
  std::string gBidForId, updateVersion, systemName, isnopsx, Is_zgys, pdfConfigStatus;
  int treeState = 0;                  // tv.Tag or tvsaas.Tag
  std::unique_ptr<TreeModel> tree;    // tv (classic) or tvgz (hosted)
  std::unique_ptr<TreeModel> review;  // tvpsx (hosted)
  common::LocalTime startTime;
};

class EncryptionController::Run {
 public:
  Run(EncryptionController& c, std::shared_ptr<EncryptInput> in, std::weak_ptr<bool> alive);
  ~Run();

  void classic();
  void hosted();

  // ---- helpers ----
  // Runs f on the main thread (with the controller alive) and waits.
  template <class F>
  auto main(F f) -> decltype(f()) {
    std::weak_ptr<bool> alive = alive_;
    return callOnMainThread(c_.dispatcher_, c_.runner_.abandonFlag(), [alive, f = std::move(f)]() mutable {
      if (!alive.lock()) throw EncryptAbandoned{};
      return f();
    });
  }
  // Shows the message on the main thread and waits until it is closed.
  void message(const std::string& text);
  void step(const std::string& text);
  // The bar shows the whole run in thousandths: each step owns a span of it, and what the step
  // reports (position of maximum) moves the bar within that span, never back.
  struct Span {
    int from, to;
    // The part from a to b percent of this span.
    Span part(int a, int b) const { return {from + (to - from) * a / 100, from + (to - from) * b / 100}; }
  };
  static constexpr int kProgressMaximum = 1000;
  void span(Span s);
  void progress(int position, int maximum);
  IEncryptView& view() { return c_.view_; }
  void log(const std::string& text) { c_.log(text); }

  // Folders of the run.
  std::string bid, des, docs, volTest, undes, unzipdes, unzipundes, build, check, exportSub;
  std::string packageKey, dataFolder;
  std::string fileKey, decryptKey, wrappedKey, packageName;
  std::string encryType_, exportFolder_;
  // Where an earlier build exported this package under another subfolder name (empty: the
  // same name), and, once the run has exported, whether that export still stands there.
  std::string earlierExportSub_;
  bool earlierExportBeside_ = false;
  KeyInfoMachine machine_;  // named by the frame in the key information; for the bookmark file
  // The authority's frame as the window holds it now (main thread only).
  IEncryptFrame* frameNow() const;

  EncryptionController& c_;
  std::shared_ptr<EncryptInput> in_;
  std::weak_ptr<bool> alive_;

  // Steps the two pipelines share.
  void chooseMethodConfirmAndExport();      // encryption method, confirmation, export folder
  ExportNames exportNames() const;          // what this package's export subfolder holds
  void prepareFolders();                    // working folders removed and made
  void wrapKey(EncryptWorkflow workflow);   // the wrap step; "keyt.txt" written
  void fetchKey(EncryptWorkflow workflow);  // read back, the decryption key got
  bool haveFrame_ = false;
  KeyWrapRequest keyRequest(EncryptWorkflow workflow) const;
  void copyOrStop(const std::string& from, const std::string& to, const char* failPrefix, const char* missing);
  // Where a file staged for the export subfolder ends up: the path a message names.
  std::string exportedPath(const std::string& name) const { return exportSub + "/" + name; }
  // A step that makes a folder: a full disk says so, anything else "无法建立路径".
  void makeFolderOrStop(const std::string& folder, const std::string& shown);
  void sizeLimit(const std::string& folder);
  std::string dataFile(const std::string& extension) const { return dataFolder + "/" + packageKey + extension; }
  // Backup and bid package: zip, unzip, count, size, rename, copy to export. Return the MD5.
  struct PackageTexts {
    const char *zipStep, *unzipStep, *countFailed, *renameFailed;
    bool appendError;
  };
  std::string backupPackage(const PackageTexts& t, Span s);
  // checkStep: the step text while the unpacked package is counted and measured.
  std::string bidPackage(const char* zipStep, const char* unzipStep, const char* checkStep, std::int64_t minimum,
                         const char* tooSmall, Span s);
  void exportPackages();
  // The document copy of both pipelines: into the documents folder and the export subfolder.
  void copyDocument(const std::string& document, const char* copyFailed, const char* missing, const char* exportFailed);
  std::vector<std::pair<std::string, std::string>> copiedByName_;  // file name, source
  // What goes to the export subfolder waits in its staging folder until the run has succeeded.
  std::unique_ptr<ExportStaging> export_;
  void copying(const std::string& source) {
    if (c_.env_.copying) c_.env_.copying(source);
  }
  // Hosted: the two members texts' group elements, and one group's files.
  std::vector<std::string> packageGroups_, backupGroups_;
  void groupsSealPass(TreeNode& node);
  void groupsFilePass(TreeNode& node, Span s, int groups, int& done);
  void processGroup(TreeNode& node, Span s);
  void keyinfoRoundTrip();
  // The encrypted state, the success message and, behind it, the step text saying so: the
  // same end for both pipelines.
  void finishEncrypted(bool hosted);
  IPriceUi& priceUi();

 private:
  class PriceUi;
  std::unique_ptr<PriceUi> priceUi_;
  Span span_{0, 0};
  int lastPosition_ = 0;
};

}  // namespace quenby
