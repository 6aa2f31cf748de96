/*
 * Builds a bid ready for encryption and drives the encryption pipeline over it. A Bid lays out the
 * program, bid and export folders, writes random-byte documents and price PDFs whose hashes go
 * into the quotation data, and wires an EncryptionController to fakes: a view that records every
 * call, both workflows, a file manager, and a TestFrame holding the real CA frame chosen by name.
 * A test fills the classic outline or the hosted trees, then calls run, which starts the pipeline
 * and lets the test thread drain the steps posted to PumpDispatcher until the controller has
 * stopped. The key store is made once per program and shared by every frame and by the oracle.
 * openLikeTheBidOpening writes the Python oracle next to its output and runs it on the two
 * packages.
 */
#pragma once
// A bid ready for encryption, made at test time: documents of random bytes in the bid folder,
// price PDFs with their recorded hashes, the quotation data, the classic outline and the
// hosted seal and review trees, a key store of the software CA with the HRPT frame over it,
// and a view and a main thread the tests drive. The oracle opens the packages with outside
// tools only, as the bid opening would.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "common/md5.h"
#include "common/text.h"
#include "platform/softca/key_session.h"
#include "platform/softca/soft_bjca_controls.h"
#include "platform/softca/soft_cert_client.h"
#include "platform/softca/soft_fjca_controls.h"
#include "platform/softca/soft_kt_controls.h"
#include "platform/softca/soft_seal_application.h"
#include "platform/softca_fixtures.h"
#include "signing/bjca_frame.h"
#include "signing/fjca_frame.h"
#include "signing/hrpt_frame.h"
#include "signing/kt_frame.h"
#include "support/entry_fakes.h"
#include "support/own_home.h"
#include "support/testutil.h"
#include "workspace/encryption/encryption_controller.h"
#include "workspace/package/main_window_state.h"
#include "workspace/price/pdf_hash.h"

namespace encfix {

namespace fs = std::filesystem;
using namespace quenby;

// The test's own thread stands in for the main thread: posted steps run when it pumps.
struct PumpDispatcher : IMainThreadDispatcher {
  // Guards q, because post may be called from worker threads while the test thread runs runUntil.
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> q;
  // The thread that constructs the dispatcher. Nothing here compares against it, while FakeView
  // keeps its own copy for its off-thread count.
  std::thread::id mainId = std::this_thread::get_id();

  // May be called from any thread. The step is queued under the lock, and the waiter is woken
  // after the lock is released.
  void post(std::function<void()> step) override {
    {
      std::lock_guard lock(m);
      q.push_back(std::move(step));
    }
    cv.notify_all();
  }
  // Runs posted steps until pred() holds (checked between steps) or the time is up.
  bool runUntil(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(600)) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::function<void()> step;
      {
        std::unique_lock lock(m);
        // Waits at most 20 ms for a step, so even when nothing is posted, pred and the deadline
        // are looked at about every 20 ms.
        cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return !q.empty(); });
        if (!q.empty()) {
          // The step is taken out under the lock but run after it is released, so a step may post
          // further steps without blocking on the mutex.
          step = std::move(q.front());
          q.pop_front();
        }
      }
      if (step) {
        try {
          // An exception from a step is caught and dropped, so the loop goes on with the next
          // step.
          step();
        } catch (...) {
        }
        // pred is only tested in a round where no step was waiting, so every queued step runs
        // before success is reported.
        continue;
      }
      if (pred()) return true;
      // The limit is also only tested when the queue was empty, so a steady stream of steps keeps
      // the loop running past it.
      if (std::chrono::steady_clock::now() > end) return false;
    }
  }
};

// Records every call from the controller, and each override first calls here() to count calls made
// off the test thread.
struct FakeView : IEncryptView {
  std::thread::id mainId = std::this_thread::get_id();
  int offThread = 0;  // calls not made on the main thread
  std::vector<std::string> messages, warnings, steps;
  std::vector<bool> runningStates;
  bool confirmAnswer = true;
  std::string methodAnswer = "ca";  // what the encryption-method window returns ("0": closed)
  std::string exportAnswer;         // what the export-folder window sets (empty: cancelled)
  std::map<EncryptControl, bool> visible, enabled;
  bool highlighted = false, hostedPage = false;
  EncryptPanel panel;
  int progressPosition = -1, progressMaximum = -1;
  std::function<void(const std::string&)> onMessage;  // tests: what happens while a box is open
  std::function<void(const std::string&)> onStep;

  // Compares with the thread that built the view, which is the test thread in Bid.
  void here() {
    if (std::this_thread::get_id() != mainId) ++offThread;
  }
  void showMessage(const std::string& text) override {
    here();
    messages.push_back(text);
    if (onMessage) onMessage(text);
  }
  // The comma operator runs here() and then returns the scripted answer.
  bool confirm(const std::string&, const std::string&) override { return here(), confirmAnswer; }
  void showWarning(const std::string& text) override { here(), warnings.push_back(text); }
  std::string chooseEncryptionMethod() override {
    here();
    return methodAnswer;
  }
  std::optional<std::string> showExportFolderWindow() override {
    here();
    // An empty exportAnswer stands for a cancelled window. Bid sets it to its export folder, so
    // runs do not stop there.
    if (exportAnswer.empty()) return std::nullopt;
    return exportAnswer;
  }
  void setRunning(bool running) override { here(), runningStates.push_back(running); }
  void setStepText(const std::string& text) override {
    here();
    // Empty step texts are not recorded but are still passed to onStep.
    if (!text.empty()) steps.push_back(text);
    if (onStep) onStep(text);
  }
  std::vector<std::pair<int, int>> progressSeen;  // every (position, maximum) in order
  void setProgress(int p, int m) override {
    here(), progressPosition = p, progressMaximum = m;
    progressSeen.emplace_back(p, m);
  }
  void setControlVisible(EncryptControl c, bool v) override { here(), visible[c] = v; }
  void setControlEnabled(EncryptControl c, bool e) override { here(), enabled[c] = e; }
  void highlightEncryptButton() override { here(), highlighted = true; }
  void showHostedEncryptPage() override { here(), hostedPage = true; }
  void setEncryptPanel(const EncryptPanel& p) override { here(), panel = p; }
};

// The desktop's file manager: the files it was asked to show. With a reason set, no file
// manager takes the folder and it says so, later, on the main thread.
struct FakeFileManager : IFileLocationLauncher {
  // When failure is set, the notShown callback is posted to the dispatcher instead of being
  // called, so the reason reaches the controller only when the test pumps.
  IMainThreadDispatcher& main;
  std::vector<std::string> shown;
  std::optional<std::string> failure;
  explicit FakeFileManager(IMainThreadDispatcher& dispatcher) : main(dispatcher) {}
  void showFileLocation(const std::string& file, std::function<void(const std::string&)> notShown) override {
    shown.push_back(file);
    // The reason is copied into the step, so changing failure afterwards does not change a report
    // that is already queued.
    if (failure) main.post([notShown, why = *failure] { notShown(why); });
  }
};

// One key store for the whole program: "alice" (PIN 111111). It lies in the program's own
// home, which goes when the program ends, also by the _exit of the GUI test programs.
inline testutil::TempDir& keyStore() {
  // A function-local static is set up once per program, and C++ makes that first call thread-safe.
  // The TempDir is allocated with new and never deleted, so it stays valid for every test. Its
  // folder is removed when the program's own home goes.
  static testutil::TempDir* dir = [] {
    auto* d = new testutil::TempDir(testsupport::ownHome());
    fs::create_directories(d->path() / "alice");
    fs::create_directories(d->path() / "work");
    // If the identity cannot be made, this only adds a test failure and still returns the folder,
    // so later key use fails in whichever test comes first.
    if (!softca_fixtures::makeIdentity(d->path() / "alice", d->path() / "work",
                                       {"alice", "福州测试有限公司", "HRCA", "111111"}))
      ADD_FAILURE() << "no key store";
    return d;
  }();
  return *dir;
}
// alice's private key file. openLikeTheBidOpening hands it to the oracle when no other key is
// given.
inline fs::path alicePem() { return keyStore().path() / "work" / "alice.key.pem"; }

// Stands in for the person at the key: it always gives alice's PIN, takes the first certificate
// offered, declines every confirmation and records messages.
struct Prompt : softca::ISoftCaPrompt {
  std::vector<std::string> messages;
  std::optional<std::string> AskPin(const std::string&) override { return std::string("111111"); }
  std::optional<size_t> ChooseCertificate(const std::vector<std::string>&) override { return 0; }
  bool Confirm(const std::string&) override { return false; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

// The package's frame: the real "HRPT" or "FJCA_KT" frame over the key store for the keys;
// the seal test answers from a list of unsealed documents.
struct TestFrame : IEncryptFrame, IFrameUi {
  // Only the controls for the chosen CA are created; the other pointers stay null.
  Prompt prompt;
  std::unique_ptr<softca::KeySession> session;
  std::unique_ptr<softca::SoftCertClient> client;
  std::unique_ptr<softca::SoftSealApplication> app;
  std::unique_ptr<THRPTFrm> hrpt;
  std::unique_ptr<softca::SoftKtSealControl> ktSeal;
  std::unique_ptr<softca::SoftKtSof> ktSof;
  std::unique_ptr<TKTCAFrm> kt;
  std::unique_ptr<softca::SoftPdfOcx> ocx;
  std::unique_ptr<softca::SoftXtxApp> xtx;
  std::unique_ptr<TBJCAFrm> bjca;
  std::unique_ptr<softca::SoftPdfReader> reader;
  std::unique_ptr<softca::SoftFjcaFun> fun;
  std::unique_ptr<TFJCAFrm> fjca;
  // Set to whichever frame the constructor built; keys() returns it.
  IKeyFrame* keyFrame = nullptr;  // the frame itself
  // Files listed here fail the seal test in Is_Sign; every other file passes.
  std::set<std::string> unsealed;
  bool throwOnSealTest = false;
  int closed = 0;
  bool toolsOff = false;

  // A fixed hardware answer given to the KT frame and the HRPT client.
  static std::string hardware() {
    return R"({"code":"0000","data":{"cpuid":"CPU-1","nif":[{"mac":"52-54-00-AA-BB-CC","name":"eth0"}]},"msg":"successful"})";
  }
  // programFolder: where the frame finds "random.ini".
  TestFrame(const std::string& ca, const fs::path& programFolder) {
    // Every CA branch builds its controls over this one session on alice's store, so all signing
    // uses alice's key and Prompt's PIN.
    session = std::make_unique<softca::KeySession>(softca::KeyStore(keyStore().path() / "alice"), prompt);
    // Any name other than "FJCA_KT", "BJCA" or "FJCA" gets the HRPT frame, which is also Bid's
    // default.
    if (ca == "FJCA_KT") {
      ktSeal = std::make_unique<softca::SoftKtSealControl>(*session);
      ktSof = std::make_unique<softca::SoftKtSof>(*session);
      KtFrameParts p;
      p.KTSEDocAxEx1 = ktSeal.get();
      p.KTSOF1 = ktSof.get();
      p.ui = this;
      p.hardwareInfo = hardware;
      p.programFolder = programFolder;
      kt = std::make_unique<TKTCAFrm>(std::move(p));
      keyFrame = kt.get();
    } else if (ca == "BJCA") {
      ocx = std::make_unique<softca::SoftPdfOcx>(*session);
      xtx = std::make_unique<softca::SoftXtxApp>(*session);
      // The BJCA frame gets this TestFrame as its UI and the program folder, so it reads the same
      // random.ini as the others.
      bjca = std::make_unique<TBJCAFrm>(BjcaFrameParts{ocx.get(), xtx.get(), this, nullptr, programFolder});
      keyFrame = bjca.get();
    } else if (ca == "FJCA") {
      reader = std::make_unique<softca::SoftPdfReader>(*session);
      fun = std::make_unique<softca::SoftFjcaFun>(*session);
      fjca = std::make_unique<TFJCAFrm>(FjcaFrameParts{reader.get(), fun.get(), nullptr, programFolder});
      keyFrame = fjca.get();
    } else {
      client = std::make_unique<softca::SoftCertClient>(*session, softca::CloudService(""), nullptr, hardware);
      app = std::make_unique<softca::SoftSealApplication>(*session);
      HrptFrameParts p;
      p.SPApplication1 = app.get();
      p.RS_CertSafe1 = client.get();
      p.ui = this;
      p.allAdapterAddresses = [] { return std::string("52-54-00-aa-bb-cc;"); };
      p.programFolder = programFolder;
      hrpt = std::make_unique<THRPTFrm>(std::move(p));
      keyFrame = hrpt.get();
    }
  }
  IKeyFrame& keys() override { return *keyFrame; }
  // The seal test the encryption asks about each document.
  bool Is_Sign(const std::string& file) override {
    // Lets a test make the seal test end in an exception instead of an answer.
    if (throwOnSealTest) throw std::runtime_error("控件异常");
    return !unsealed.count(file);
  }
  // Counts calls, so tests can check that documents were closed before packing.
  void closeDocument() override { ++closed; }
  void disableSealTools() override { toolsOff = true; }
  void ShowMessage(const std::string& text) override { prompt.messages.push_back(text); }
  // No QR code window is ever created here.
  std::unique_ptr<IQrCodeWindow> CreateQrCodeWindow(const std::string&) override { return nullptr; }
};

// Lets BuildPdfHash run in the Bid constructor without any window.
struct SilentPriceUi : IPriceUi {
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&, const std::string&) override {}
};

// Output is fixed for a given seed and machine. Each 64-bit draw fills 8 bytes, and the last draw
// is cut to what is left: for n = 10, i = 0 copies 8 bytes and i = 8 copies 2.
inline std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i += 8) {
    uint64_t v = rng();
    std::memcpy(&s[i], &v, std::min<size_t>(8, n - i));
  }
  return s;
}

// The node's caption and its record's requestName are both set to text. State is set after add,
// and sealNeed stays empty unless given.
inline TreeNode* addNode(TreeModel& t, TreeNode* parent, const std::string& text, const std::string& id, int state,
                         const std::string& bookMark, const std::string& sealNeed = "") {
  auto r = std::make_unique<TRequest>();
  r->requestName = text;
  r->requestId = id;
  r->bookMark = bookMark;
  r->sealNeed = sealNeed;
  TreeNode* n = t.add(parent, text, std::move(r));
  n->setState(state);
  return n;
}

// The program folder, the bid folder with its documents and the export folder.
struct Bid {
  // Set only when Bid makes its own folder, and it removes that folder with the Bid. A folder
  // passed in as `at` is left behind.
  std::optional<testutil::TempDir> ownRoot;
  fs::path root;
  fs::path app, bidDocs, bid, exportFolder;
  std::string packageKey = "S1-P1";
  std::map<std::string, std::string> documents;  // path -> bytes
  ProgramPaths paths;                            // over app

  OpenPackage package;
  // Declared after package because it is built from it, and members are built in declaration
  // order.
  MainWindowState state{package};
  Session session;
  ServerPolicy policy;
  ProjectRow row;
  PumpDispatcher main;
  FakeView view;
  // Declared after main, so the dispatcher it posts to exists first.
  FakeFileManager files{main};
  std::unique_ptr<TestFrame> frame;
  // What the workflows do at the encryption's steps; empty: nothing (the quotation unsaved).
  std::function<int()> priceSave;
  std::function<void()> enterSealStep;
  std::function<void(const std::string& source)> copying;  // taken by makeController
  std::unique_ptr<EncryptionController> controller;
  // Incremented by Flow, so tests can count how often each tree was saved and the frame recreated.
  int savedOutline = 0, savedUpload = 0, recreated = 0;
  std::vector<std::string> log;

  // Both workflows as the encryption asks them: the test frame, the state's trees, counters.
  struct Flow : IWorkflow {
    // One Flow per workflow. Both share the Bid's frame, state and hooks and differ only in
    // kind().
    Bid& b;
    Workflow workflow;
    Flow(Bid& bid, Workflow w) : b(bid), workflow(w) {}
    Workflow kind() const override { return workflow; }
    void enter() override {}
    void forgetPackage() override {}
    void closeFrameDocuments(const Authority&) override {}
    void prepareFrameForPage(const Authority&) override {}
    std::optional<std::string> missingUpload() override { return std::nullopt; }
    void enterMarkingPage() override {}
    // Both workflows hand back the same test frame, whatever the authority.
    IEncryptFrame* encryptFrame(const Authority&) override { return b.frame.get(); }
    void recreateFrame(const Authority&, const std::string&) override { ++b.recreated; }
    // The hosted flow works on tvsaas and counts its saves in savedUpload. The classic flow works
    // on tv and counts them in savedOutline.
    TreeModel& stateTree() override { return hosted() ? b.state.tvsaas : b.state.tv; }
    void saveStateTree() override { ++(hosted() ? b.savedUpload : b.savedOutline); }
    // With no priceSave set, this returns 0 for an unsaved quotation.
    int saveQuotation() override { return b.priceSave ? b.priceSave() : 0; }
    void enterSealStep() override {
      if (b.enterSealStep) b.enterSealStep();
    }
  };
  Flow classicFlow{*this, Workflow::Classic}, hostedFlow{*this, Workflow::Hosted};
  Workflows workflows{package};
  entrytest::FakeWorkspaceWindow window;
  entrytest::FakePackageShell shell;

  // For example, data(".price") gives app/data/S1-P1.price.
  fs::path data(const std::string& ext) const { return app / "data" / (packageKey + ext); }
  // Records the bytes under the full path, so a test can compare them with what the oracle
  // unpacks.
  std::string addDocument(const std::string& name, size_t size, unsigned seed, const fs::path& folder = {}) {
    fs::path p = (folder.empty() ? bid : folder) / name;
    std::string bytes = randomBytes(size, seed);
    testutil::writeFile(p, bytes);
    documents[p.string()] = bytes;
    return p.string();
  }

  // In a folder of its own, or at `at` (which it leaves behind).
  explicit Bid(bool hosted = false, const std::string& ca = "HRPT", const fs::path& at = {}) {
    // Either Bid's own temp folder or the folder passed in; every path below hangs off root.
    if (at.empty())
      root = ownRoot.emplace().path();
    else
      root = at;
    app = root / "app";
    bidDocs = root / "bids";
    bid = bidDocs / "测试项目(1)";
    exportFolder = root / "export";
    fs::create_directories(app / "data");
    fs::create_directories(bid);
    fs::create_directories(exportFolder);
    // Written before the frame is made at the end of the constructor, because every frame is given
    // app as the folder holding random.ini.
    testutil::writeFile(app / "random.ini", "5566778899\r\n");
    paths = ProgramPaths(app);
    package.setIdentity("", packageKey, app / "data");
    package.setNames("测试项目(1)", bid, "1");
    session.orgName = "福州测试有限公司";
    policy.totalSizeMb = 600;
    policy.singleFileSizeMb = 100;
    policy.subSizeMb = 1;
    policy.sealTools = sealToolsOf("0");
    package.setWorkflow(hosted ? Workflow::Hosted : Workflow::Classic);
    package.setHostedStep(HostedStep::Seal);
    policy.sealsRequired = true;  // "cxfStampEnable" "1"
    package.setEncrypted(false);
    state.gCA = ca;
    state.gBidForId = "BID-2024-001";
    state.updateVersion = "3";
    state.systemName = "政府采购云平台";
    state.isnopsx = "0";
    state.Is_zgys = "0";
    state.pdfConfigStatus = "00";
    state.tv.Tag = 1;
    state.tvsaas.Tag = 1;
    row.caption = "测试项目";
    row.subItems[siPackageNo] = "1";
    row.subItems[siPurchaseProjectCode] = "ZB-2024-01";
    row.subItems[siEncryptType] = "B";
    row.subItems[siRequestMethod] = hosted ? "1" : "0";
    // The export window answers with the export folder, which bidPackage and backupPackage look
    // under.
    view.exportAnswer = exportFolder.string();
    frame = std::make_unique<TestFrame>(ca, app);

    // Price PDFs and their recorded hashes in the quotation data.
    const std::string offer =
        R"({"SupplierBidForBO":{"OfferBOLength":"1","OfferBO":[{"num":"2","price":"1234.5","total":"2469.00","weight":"100"}]}})";
    testutil::writeFile(data(".price"), offer);
    testutil::writeFile(data(".subprice"), offer);
    addDocument("price_tbylb.pdf", 40000, 11);
    addDocument("price_fxbjb.pdf", 50000, 12);
    SilentPriceUi ui;
    // Records the hash of 开标一览表's PDF in .price, and that of 分项报价表's PDF in both .price and
    // .subprice.
    EXPECT_TRUE(BuildPdfHash((bid / "price_tbylb.pdf").string(), data(".price").string(), ui));
    EXPECT_TRUE(BuildPdfHash((bid / "price_fxbjb.pdf").string(), data(".price").string(), ui));
    EXPECT_TRUE(BuildPdfHash((bid / "price_fxbjb.pdf").string(), data(".subprice").string(), ui));

    // Registers both flows, so the controller can reach either through workflows.
    workflows.set(classicFlow, hostedFlow);
  }
  // The controller is reset in the body, which runs before any member is destroyed. Otherwise
  // members go in reverse order, so the flows, workflows, window and shell it refers to would go
  // first.
  ~Bid() { controller.reset(); }

  // The classic outline: two parts with their documents and review items, the quotation part
  // with both price PDFs, the deviation part with its table.
  void classicOutline(size_t docSize = 3 << 20) {
    TreeModel& tv = state.tv;
    std::string a = addDocument("资格证明文件.pdf", docSize, 1);
    std::string b = addDocument("技术响应文件.pdf", docSize, 2);
    std::string t = addDocument("techDeviation.pdf", 30000, 3);
    // Each part's bookMark is its document path and its items carry page ranges such as "1-2". The
    // quotation part points at one price PDF and its two items at both. The deviation table alone
    // has sealNeed "1".
    TreeNode* p1 = addNode(tv, nullptr, "资格证明", "1", 3, a);
    addNode(tv, p1, "营业执照", "1001", 0, "1-2");
    TreeNode* p2 = addNode(tv, nullptr, "技术部分", "2", 3, b);
    addNode(tv, p2, "技术参数", "2001", 0, "3-5;7");
    TreeNode* q = addNode(tv, nullptr, "报价部分", "99", 4, (bid / "price_fxbjb.pdf").string());
    addNode(tv, q, "开标一览表", "9901", 3, (bid / "price_tbylb.pdf").string());
    addNode(tv, q, "分项报价表", "9902", 3, (bid / "price_fxbjb.pdf").string());
    TreeNode* d = addNode(tv, nullptr, "偏离表", "98", 14, "");
    addNode(tv, d, "技术偏离表", "9800", 16, t, "1");
  }

  // The hosted seal tree: two bid-document groups (one a single document, one with two),
  // the attachments and the price tables; the review tree with two marked items.
  void hostedTrees(size_t docSize = 2 << 20) {
    TreeModel& gz = state.tvgz;
    TreeNode* bidRoot = addNode(gz, nullptr, "投标文件", "100", 2, "");
    TreeNode* g1 = addNode(gz, bidRoot, "资格审查文件", "G1", 2, addDocument("A1.pdf", docSize, 21), "1");
    g1->request()->actionType = "1";
    TreeNode* g2 = addNode(gz, bidRoot, "商务技术文件", "G2", 2, "");
    TreeNode* d1 = addNode(gz, g2, "商务文件", "D1", 2, addDocument("B1.pdf", docSize, 22), "1");
    d1->request()->actionType = "1";
    addNode(gz, g2, "技术文件", "D2", 2, addDocument("B2.pdf", docSize / 2, 23), "0");
    TreeNode* att = addNode(gz, nullptr, "附件上传", "200", 2, "");
    addNode(gz, att, "营业执照扫描件", "T1", 2, addDocument("C1.jpg", 300000, 24));
    TreeNode* price = addNode(gz, nullptr, "电子报价", "bidOpen", 2, "");
    TreeNode* p1 = addNode(gz, price, "开标一览表", "P1", 2, "");
    addNode(gz, p1, "price_tbylb.pdf", "P1D", 2, (bid / "price_tbylb.pdf").string(), "1");
    TreeNode* p2 = addNode(gz, price, "分项报价表", "P2", 2, "");
    addNode(gz, p2, "price_fxbjb.pdf", "P2D", 2, (bid / "price_fxbjb.pdf").string(), "1");

    TreeModel& psx = state.tvpsx;
    // Each review item points into the seal tree through fcrequestId (G1 and D2, both made above).
    // Its document is named in bookMark and its pages in bookMark_bj.
    TreeNode* step = addNode(psx, nullptr, "资格性审查", "S1", 0, "");
    TreeNode* item = addNode(psx, step, "营业执照", "R1", 0, "");
    item->request()->fcrequestId = "G1";
    item->request()->bookMark = (bid / "A1.pdf").string();
    item->request()->bookMark_bj = "1-2";
    TreeNode* item2 = addNode(psx, step, "技术参数", "R2", 0, "");
    item2->request()->fcrequestId = "D2";
    item2->request()->bookMark = (bid / "B2.pdf").string();
    item2->request()->bookMark_bj = "4";
  }

  // The clock is fixed, so packageName can be known in advance. The log only collects lines for
  // the test.
  void makeController(MainPage page = MainPage::Workspace) {
    window.page = page;
    shell.row = &row;
    EncryptEnvironment env;
    env.now = [] { return common::LocalTime{2024, 5, 6, 7, 8, 9, 0}; };
    env.log = [this](std::string_view t) { log.emplace_back(t); };
    // copying is read here, so a test must set it before the controller is made.
    env.copying = copying;
    controller = std::make_unique<EncryptionController>(view, state, paths, session, policy, main, env, workflows,
                                                        window, shell, files);
  }

  // Starts the pipeline and pumps the main thread until it has ended.
  bool run(bool hosted) {
    // Makes a controller on the workspace page if the test has not already made one.
    if (!controller) makeController();
    bool started = hosted ? controller->EncryptBidSaas() : controller->EncryptBidClassic();
    // When the pipeline refuses to start, nothing is pumped.
    if (!started) return false;
    // Done only once the controller has stopped and the view has seen at least two setRunning
    // calls with the last one false. A pump that found the controller idle before it had started
    // running would not count.
    return main.runUntil(
        [this] { return !controller->running() && view.runningStates.size() >= 2 && !view.runningStates.back(); });
  }

  // The expected name: the session's org name, then ZB-2024-011 (which contains the row's project
  // code ZB-2024-01 and package number 1), then the fixed clock's time.
  std::string packageName() const { return "福州测试有限公司-ZB-2024-011-20240506.070809"; }
  // The export subfolder joins the project's folder name and the org name.
  fs::path exportSub() const { return exportFolder / "测试项目(1)福州测试有限公司"; }
  fs::path bidPackage() const { return exportSub() / (packageName() + ".标书"); }
  // The backup package lies beside the encrypted one, and the oracle opens both.
  fs::path backupPackage() const { return exportSub() / (packageName() + ".备用标书"); }
};

// Opens the packages with outside tools only: Python's zipfile and zlib, `openssl cms -decrypt` for
// the file key, `openssl enc -d -des-cbc` with the key bytes as key and IV, the volumes joined in
// Python. Writes every document it finds into out/docs/<group>/ and fails with its reason.
inline const char* kOracle = R"PY(
import hashlib, json, os, subprocess, sys, zipfile, base64, shutil, struct, zlib
pkg, backup, keypem, out, kind = sys.argv[1:6]
def md5(p): return hashlib.md5(open(p, 'rb').read()).hexdigest()
def fail(msg): print(msg); sys.exit(1)
z = zipfile.ZipFile(pkg)
if z.testzip() is not None: fail('package fails its CRC test')
des = os.path.join(out, 'des'); z.extractall(des)
bz = zipfile.ZipFile(backup)
if bz.testzip() is not None: fail('backup fails its CRC test')
undes = os.path.join(out, 'undes'); bz.extractall(undes)
keyt = open(os.path.join(des, 'keyt.txt'), 'rb').read()
if not keyt.endswith(b'\r\n') or keyt.count(b'\r\n') != 1: fail('keyt.txt is not one line')
line = keyt[:-2].decode()
if line.startswith('KTCA'): line = line[4:]
env = os.path.join(out, 'env.der'); open(env, 'wb').write(base64.b64decode(line))
key = subprocess.run(['openssl', 'cms', '-decrypt', '-inform', 'DER', '-binary', '-in', env, '-inkey', keypem],
                     capture_output=True).stdout
if len(key) != 8:
    # BJCA: the envelope holds the key signed by its holder
    open(os.path.join(out, 'signed.der'), 'wb').write(key)
    key = subprocess.run(['openssl', 'cms', '-verify', '-inform', 'DER', '-binary', '-noverify', '-in',
                          os.path.join(out, 'signed.der')], capture_output=True).stdout
if len(key) != 8: fail('no 8-byte file key from keyt.txt: %r' % key)
hexkey = key.hex()
def dec(src, dst):
    r = subprocess.run(['openssl', 'enc', '-d', '-des-cbc', '-provider', 'legacy', '-provider', 'default',
                        '-K', hexkey, '-iv', hexkey, '-in', src, '-out', dst], capture_output=True)
    if r.returncode != 0: fail('openssl cannot decrypt %s: %s' % (src, r.stderr))
plain = os.path.join(out, 'plain'); os.makedirs(plain)
dec(os.path.join(des, 'keyinfo.Encrypt'), os.path.join(plain, 'keyinfo.ini'))
if open(os.path.join(plain, 'keyinfo.ini'), 'rb').read() != open(os.path.join(des, 'keyinfo.ini'), 'rb').read():
    fail('keyinfo.Encrypt is not keyinfo.ini')
info = json.loads(open(os.path.join(des, 'keyinfo.ini'), 'rb').read().decode('gbk'))
files = info['files']
if md5(backup) != files['originalBidfileHash']: fail('originalBidfileHash is not the backup MD5')
if open(os.path.join(des, 'unencrypt_bs_md5.ini'), 'rb').read() != (md5(backup) + '\r\n').encode(): fail('unencrypt_bs_md5.ini')
binfo = json.loads(open(os.path.join(undes, 'keyinfo.ini'), 'rb').read().decode('gbk'))['files']
def join(folder, base, parts, target):
    # parts: encrypted file names in volume order (volume 0 is the last part of the set)
    work = os.path.join(out, 'join-' + base); os.makedirs(work)
    n = len(parts)
    for i, (src, h) in enumerate(parts):
        if md5(os.path.join(des, src)) != h: fail('hash of %s differs from keyinfo.ini' % src)
        name = base + '.zip' if i == 0 else base + '.z%02d' % i
        dec(os.path.join(des, src), os.path.join(work, name))
        if md5(os.path.join(work, name)) != md5(os.path.join(undes, base + ('.zip' if i == 0 else '.z%02d' % i))):
            fail('backup volume %d of %s differs' % (i, base))
    # Joined in Python: Info-ZIP 3.0's `zip -s 0` corrupts an entry whose data spans three or
    # more parts (its own split sets too), so the parts are read as one stream here.
    names = [base + '.z%02d' % i for i in range(1, n)] + [base + '.zip']
    parts = [open(os.path.join(work, nm), 'rb').read() for nm in names]
    starts = [sum(len(p) for p in parts[:i]) for i in range(n)]
    raw = b''.join(parts)
    last = parts[-1]; e = last.rfind(b'PK\x05\x06')
    _, cdDisk, _, total, cdSize, cdOff, _ = struct.unpack('<HHHHIIH', last[e + 4:e + 22])
    p = starts[cdDisk] + cdOff
    os.makedirs(target, exist_ok=True)
    for _ in range(total):
        f = struct.unpack('<IHHHHHHIIIHHHHHII', raw[p:p + 46])
        if f[0] != 0x02014b50: fail('central directory of %s' % base)
        nameb = raw[p + 46:p + 46 + f[10]]
        name = nameb.decode('utf-8' if f[3] & 0x800 else 'gbk')
        q = starts[f[13]] + f[16]
        l = struct.unpack('<IHHHHHIIIHH', raw[q:q + 30])
        if l[0] != 0x04034b50: fail('local header of %s' % name)
        data = raw[q + 30 + l[9] + l[10]:q + 30 + l[9] + l[10] + f[8]]
        body = zlib.decompressobj(-15).decompress(data) if f[4] == 8 else data
        if len(body) != f[9] or (zlib.crc32(body) & 0xffffffff) != f[7]: fail('%s in %s fails its CRC' % (name, base))
        open(os.path.join(target, name), 'wb').write(body)
        p += 46 + f[10] + f[11] + f[12]
    if n == 1:
        zz = zipfile.ZipFile(os.path.join(work, base + '.zip'), metadata_encoding='gbk')
        if zz.testzip() is not None: fail('volume set %s fails its CRC test' % base)
    return n
docs = os.path.join(out, 'docs')
if kind == 'classic':
    vols = files['bidfile']['volumes']
    parts = [(v['filename'], v['hash']) for v in vols]
    for i, v in enumerate(vols):
        if v['originalFilename'] != ('bid.zip' if i == 0 else 'bid.z%02d' % i): fail('volume name %d' % i)
    if files['bidfile']['hash'] != vols[0]['hash']: fail('bidfile hash')
    print('volumes', join(des, 'bid', parts, os.path.join(docs, 'bid')))
    dec(os.path.join(des, 'offer.Encrypt'), os.path.join(plain, 'offer.txt'))
    if md5(os.path.join(plain, 'offer.txt')) != md5(os.path.join(undes, 'offer.txt')): fail('offer')
    if len(binfo['bidfile']['volumes']) != len(vols): fail('backup volume count')
else:
    for g in files['saasFile']:
        key = g['requestId']
        parts = [(v['filename'], v['hash']) for v in g['bidFile']['volumes']]
        print('group', key, join(des, key, parts, os.path.join(docs, key)))
        for f in g['originalFiles']:
            p = os.path.join(docs, key, f['filename'])
            if md5(p) != f['hash']: fail('original file hash of %s' % f['filename'])
    for name, txt in (('offer.Encrypt', 'offer.txt'), ('price.Encrypt', 'price.txt'), ('bookmark.Encrypt', 'bookmark.ini')):
        if os.path.exists(os.path.join(des, name)):
            dec(os.path.join(des, name), os.path.join(plain, txt))
            if md5(os.path.join(plain, txt)) != md5(os.path.join(undes, txt)): fail(name)
    if len(binfo['saasFile']) != len(files['saasFile']): fail('backup group count')
print('OK')
)PY";

// Runs the oracle; its output ends in "OK" when the packages open. keyPem: the holder's key
// (alice's of the shared key store when empty).
inline testutil::CommandResult openLikeTheBidOpening(const fs::path& bidPackage, const fs::path& backup,
                                                     const fs::path& out, bool hosted, const fs::path& keyPem = {}) {
  // The output folder is made first, because the oracle is written into it and makes its des,
  // undes, plain and join folders there.
  fs::create_directories(out);
  testutil::writeFile(out / "oracle.py", kOracle);
  // Every path is shell-quoted, since they hold Chinese names and parentheses. stderr is merged
  // into stdout so the failure reason shows in the output. The last argument picks the oracle's
  // classic or hosted branch.
  return testutil::run("/usr/bin/python3 " + testutil::shellQuote((out / "oracle.py").string()) + " " +
                       testutil::shellQuote(bidPackage.string()) + " " + testutil::shellQuote(backup.string()) + " " +
                       testutil::shellQuote((keyPem.empty() ? alicePem() : keyPem).string()) + " " +
                       testutil::shellQuote(out.string()) + " " + (hosted ? "hosted" : "classic") + " 2>&1");
}

}  // namespace encfix
