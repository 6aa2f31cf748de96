// Helper of bench/encrypt.sh: the classic encryption pipeline over a folder of documents, as
// the program runs it (worker thread, this thread as the main thread), with the key wrapped by
// a stand-in frame (the authority's work is a few milliseconds and not what is measured).
//
//   encrypt_bench <documents folder> <work folder> <subSize MiB>
// Prints "ms=<elapsed> peak_rss_kb=<n> package=<path of the .标书>" and exits 0 on success.
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "workspace/encryption/encryption_controller.h"
#include "workspace/package/string_list_file.h"
#include "workspace/price/pdf_hash.h"

namespace fs = std::filesystem;
using namespace quenby;

namespace {

// Steps posted from the worker thread wait in q under m until runUntil, called on the thread that
// owns main, takes them one at a time and runs them there.
struct Pump : IMainThreadDispatcher {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> q;
  void post(std::function<void()> step) override {
    {
      std::lock_guard lock(m);
      q.push_back(std::move(step));
    }
    // Notifying after the lock is released lets the woken runUntil take m at once.
    cv.notify_all();
  }
  void runUntil(const std::function<bool()>& done) {
    for (;;) {
      std::function<void()> step;
      {
        std::unique_lock lock(m);
        // The 20 ms limit wakes the loop even when nothing was posted, so done() is still polled
        // once the worker has stopped posting.
        cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return !q.empty(); });
        // A step is taken only when one is queued. done() is consulted only after a wake finds the
        // queue empty, so every pending step runs before the loop returns.
        if (!q.empty()) step = std::move(q.front()), q.pop_front();
      }
      // The step runs outside the lock. A step that posts again would otherwise block on the same
      // non-recursive mutex.
      if (step)
        step();
      else if (done())
        return;
    }
  }
};

// Every prompt is answered so the run never waits: confirmations succeed, the method is "ca", and
// the export folder is the one main sets. last keeps the latest message for the failure report.
struct View : IEncryptView {
  std::string exportFolder, last;
  bool ended = false;
  void showMessage(const std::string& text) override { last = text; }
  bool confirm(const std::string&, const std::string&) override { return true; }
  void showWarning(const std::string&) override {}
  std::string chooseEncryptionMethod() override { return "ca"; }
  std::optional<std::string> showExportFolderWindow() override { return exportFolder; }
  // ended turns true once the controller reports that it stopped running. main's pump loop waits
  // for it together with controller.running().
  void setRunning(bool running) override { ended = !running; }
  void setStepText(const std::string&) override {}
  void setProgress(int, int) override {}
  void setControlVisible(EncryptControl, bool) override {}
  void setControlEnabled(EncryptControl, bool) override {}
  void highlightEncryptButton() override {}
  void showHostedEncryptPage() override {}
  void setEncryptPanel(const EncryptPanel&) override {}
};

// The export is never shown in a file manager here.
struct NoFileManager : IFileLocationLauncher {
  void showFileLocation(const std::string&, std::function<void(const std::string&)>) override {}
};

// "BJCA": the file key itself is the decryption key.
struct StandInKeys : IKeyFrame {
  // The key comes back inside a fixed prefix and suffix, e.g. "abc" becomes "WRAPPED-abc-KEY".
  std::string GetDesKey(const std::string& k, const std::string&, const std::string&) override {
    return "WRAPPED-" + k + "-KEY";
  }
  KeyInfoMachine SaveKeyInfoFile(const std::string& fileName, const std::string& bidForId, const std::string&, bool,
                                 const std::string&, const std::string&) override {
    // The key file is three lines: the opening brace, one line with the bid id and a fixed MAC,
    // and the closing brace. The same MAC and "CPU-1" are returned as the machine info.
    WriteStringList(fileName,
                    {"{", "\"bidforId\":\"" + bidForId + "\",\"machine\":{\"mac\":\"52_54_00_AA_BB_CC\"}", "}"});
    return {"52_54_00_AA_BB_CC", "CPU-1"};
  }
};
// Every document counts as signed, and key requests go to the single StandInKeys member.
struct StandInFrame : IEncryptFrame {
  StandInKeys k;
  IKeyFrame& keys() override { return k; }
  bool Is_Sign(const std::string&) override { return true; }
  void closeDocument() override {}
  void disableSealTools() override {}
};
// Messages from BuildPdfHash go to standard error, so a hashing failure leaves its reason there.
struct NoUi : IPriceUi {
  void ShowMessage(const std::string& t) override { std::cerr << t << "\n"; }
  void ShowError(const std::string& t, const std::string&) override { std::cerr << t << "\n"; }
};

// Builds the request that carries the name, id and bookmark and hangs it under parent, with
// nullptr meaning top level. The tree owns the request, and the returned node stays valid for
// adding children.
TreeNode* add(TreeModel& t, TreeNode* parent, const std::string& text, const std::string& id, int state,
              const std::string& bookMark) {
  auto r = std::make_unique<TRequest>();
  r->requestName = text, r->requestId = id, r->bookMark = bookMark;
  TreeNode* n = t.add(parent, text, std::move(r));
  n->setState(state);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: encrypt_bench <documents folder> <work folder> <subSize MiB>\n";
    return 2;
  }
  const fs::path docs = fs::absolute(argv[1]), work = fs::absolute(argv[2]);
  // The work folder holds the program data under app/data, the bid folder bids/bench(1) and the
  // export target.
  const fs::path app = work / "app", bid = work / "bids" / "bench(1)", exportFolder = work / "export";
  fs::create_directories(app / "data");
  fs::create_directories(exportFolder);
  fs::create_directories(bid);
  Session session;
  session.orgName = "org";
  ServerPolicy policy;
  policy.totalSizeMb = 4000;
  policy.singleFileSizeMb = 1000;
  // atoi yields 0 for a non-numeric third argument.
  policy.subSizeMb = std::atoi(argv[3]);
  policy.sealTools = SealTools::KeyOnly;

  OpenPackage openPackage;
  openPackage.setWorkflow(Workflow::Classic);
  openPackage.setIdentity("P", "S-P", app / "data");
  openPackage.setNames("bench(1)", bid, "1");
  MainWindowState state{openPackage};
  state.gCA = "BJCA";
  state.gBidForId = "BENCH";
  state.updateVersion = "1";
  state.systemName = "bench";
  state.isnopsx = "0";
  state.Is_zgys = "0";
  state.pdfConfigStatus = "00";
  // Tag starts at 1. After the run, main treats 3 as success.
  state.tv.Tag = 1;
  // The price PDFs and the quotation data with their hashes.
  for (const char* name : {"price_tbylb.pdf", "price_fxbjb.pdf"}) WriteStringList((bid / name).string(), {name});
  const std::string price = (app / "data" / "S-P.price").string();
  // One offer row is enough for the hashes built next. Both price PDFs are hashed against this
  // same file.
  WriteStringList(price, {R"({"SupplierBidForBO":{"OfferBO":[{"num":"1","price":"1","total":"1"}]}})"});
  NoUi ui;
  if (!BuildPdfHash((bid / "price_tbylb.pdf").string(), price, ui) ||
      !BuildPdfHash((bid / "price_fxbjb.pdf").string(), price, ui))
    return 1;
  // One part per document (each with a marked review item), then the quotation part.
  int k = 0;
  std::vector<fs::path> files;
  // Only regular files become parts. Sorting fixes their ids: with a.pdf and b.pdf, the parts get
  // ids 1 and 2 and their items 1001 and 1002.
  for (const auto& e : fs::directory_iterator(docs))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    TreeNode* part = add(state.tv, nullptr, f.filename().string(), std::to_string(++k), 3, f.string());
    add(state.tv, part, "item", std::to_string(1000 + k), 0, "1-2");
  }
  // The quotation part (id 99) and its single table (9902) both point at price_fxbjb.pdf.
  TreeNode* q = add(state.tv, nullptr, "报价部分", "99", 4, (bid / "price_fxbjb.pdf").string());
  add(state.tv, q, "分项报价表", "9902", 3, (bid / "price_fxbjb.pdf").string());

  ProjectRow row;
  row.caption = "bench";
  row.subItems[siPurchaseProjectCode] = "B-1";
  Pump pump;
  View view;
  view.exportFolder = exportFolder.string();
  StandInFrame frame;
  // The main window in the workspace, with the bench's row selected.
  struct Window : IWorkspaceWindow {
    MainPage activePage() const override { return MainPage::Workspace; }
    bool encryptedMarkerShown() const override { return false; }
  } window;
  // Shell keeps a reference, so row must outlive the controller; both live until main returns.
  struct Shell : IPackageShell {
    const ProjectRow& row;
    explicit Shell(const ProjectRow& r) : row(r) {}
    void clearPackageWorkspace() override {}
    const ProjectRow* selectedRow() const override { return &row; }
    std::set<std::string> listedBidFolderNames() const override { return {}; }
    void openSettings() override {}
    PackageCheck checkProjectVersion() override { return {}; }
    void showGuide() override {}
    void sayWhereDocumentsAre() override {}
  } shell(row);
  EncryptEnvironment env;
  // Log lines are discarded so that output does not enter the timing.
  env.log = [](std::string_view) {};
  // The classic workflow as the run asks it: the stand-in frame, the outline kept in memory.
  struct Classic : IWorkflow {
    StandInFrame& frame;
    TreeModel& tree;
    Classic(StandInFrame& f, TreeModel& t) : frame(f), tree(t) {}
    Workflow kind() const override { return Workflow::Classic; }
    void enter() override {}
    void forgetPackage() override {}
    void closeFrameDocuments(const Authority&) override {}
    void prepareFrameForPage(const Authority&) override {}
    std::optional<std::string> missingUpload() override { return std::nullopt; }
    void enterMarkingPage() override {}
    IEncryptFrame* encryptFrame(const Authority&) override { return &frame; }
    void recreateFrame(const Authority&, const std::string&) override {}
    TreeModel& stateTree() override { return tree; }
    void saveStateTree() override {}
  } classic(frame, state.tv);
  Workflows workflows(state.package);
  workflows.set(classic, classic);
  const ProgramPaths paths(app);
  NoFileManager fileManager;
  // The controller holds all of these by reference, so each must stay alive in main until the pump
  // loop ends.
  EncryptionController controller(view, state, paths, session, policy, pump, env, workflows, window, shell,
                                  fileManager);

  // The clock covers both the synchronous start inside EncryptBidClassic and every step the worker
  // posts back.
  auto start = std::chrono::steady_clock::now();
  // A refusal at the start ends the run before any step is pumped.
  if (!controller.EncryptBidClassic()) return 1;
  // Ends only when the view was told the run stopped and the controller agrees. Steps still queued
  // run first.
  pump.runUntil([&] { return view.ended && !controller.running(); });
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (state.tv.Tag != 3) {
    std::cerr << "the run failed: " << view.last << "\n";
    return 1;
  }
  // ru_maxrss is in kilobytes on Linux and covers the whole process, including the fixture setup
  // above.
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  fs::path package;
  // When several packages exist, the last one visited is printed. When none exists, the path is
  // empty and the exit code is still 0.
  for (const auto& e : fs::recursive_directory_iterator(exportFolder))
    if (e.path().filename().string().ends_with(".标书")) package = e.path();
  std::cout << "ms=" << ms << " peak_rss_kb=" << ru.ru_maxrss << " package=" << package.string() << "\n";
  return 0;
}
