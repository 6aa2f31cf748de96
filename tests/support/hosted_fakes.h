#pragma once
// A recording hosted-workspace view and a package set up in a temporary program folder.
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "common/base64.h"
#include "common/text.h"
#include "core/program_paths.h"

#include "support/testutil.h"
#include "workspace/hosted/hosted_upload_controller.h"
#include "workspace/hosted/hosted_workspace_controller.h"
#include "workspace/hosted/review_marking_controller.h"

namespace hostedtest {

using namespace quenby;

struct FakeHostedView : IHostedWorkspaceView {
  std::vector<std::string> messages;
  std::string stepCaption, title;
  std::map<MainControl, bool> visible, enabled;
  std::vector<MainPage> pages;
  int workspaceShown = 0, sealShown = 0;
  MainPage active = MainPage::Workspace;
  void showMessage(const std::string& t) override { messages.push_back(t); }
  void setStepCaption(const std::string& t) override { stepCaption = t; }
  void setApplicationTitle(const std::string& t) override { title = t; }
  void setControlVisible(MainControl c, bool v) override { visible[c] = v; }
  void setControlEnabled(MainControl c, bool e) override { enabled[c] = e; }
  void showPage(MainPage p) override { pages.push_back(p); }
  void showHostedWorkspace() override { ++workspaceShown; }
  void showSealWorkspace() override { ++sealShown; }
  MainPage activePage() const override { return active; }
  void restoreBrowserPanel() override { ++browserRestored; }
  void requestTerminate() override { ++terminates; }
  int browserRestored = 0, terminates = 0;
};

struct FakeUploadView : IUploadView {
  std::vector<std::string> messages;
  std::deque<std::optional<std::filesystem::path>> choices;
  bool answer = true;
  bool encrypted = false;
  int treesDisabled = 0;
  std::string nodeText, affixName, docCaption, openedWith;
  std::function<void(const std::string& why)> notOpened;  // the last opener's failure
  std::optional<UploadPage> page;
  std::map<UploadButton, bool> buttons;
  void showMessage(const std::string& t) override { messages.push_back(t); }
  bool confirmDelete(const std::string&, const std::string& caption) override {
    EXPECT_EQ(caption, "删除提示");
    return answer;
  }
  bool askYesNo(const std::string&) override { return answer; }
  std::optional<std::filesystem::path> next() {
    if (choices.empty()) return std::nullopt;
    auto c = choices.front();
    choices.pop_front();
    return c;
  }
  std::optional<std::filesystem::path> choosePdf() override { return next(); }
  std::optional<std::filesystem::path> chooseAttachment() override { return next(); }
  void setTreesEnabled(bool on) override { treesDisabled += on ? -1 : 1; }
  void setNodeText(const std::string& t) override { nodeText = t; }
  void setDocCaption(const std::string& t) override { docCaption = t; }
  void setAffixName(const std::string& t) override { affixName = t; }
  void showUploadPage(UploadPage p) override { page = p; }
  void setButtonVisible(UploadButton b, bool v) override { buttons[b] = v; }
  bool encryptedMarkerShown() const override { return encrypted; }
  void openWithChooser(const std::string& f, std::function<void(const std::string&)> notOpened) override {
    openedWith = f;
    this->notOpened = std::move(notOpened);
  }
};

// The marking page: what it shows, and whether the encrypted marker is up.
struct FakeReviewView : IReviewView {
  std::vector<std::string> messages;
  std::vector<MainPage> pages;
  std::string stepCaption, standard, priceUrl;
  std::map<MainControl, bool> enabled;
  std::vector<VolumeEntry> volumes;
  int volume = -1;
  bool volumesEnabled = false, panel19 = false, markControls = false, start = false, end = false;
  bool encrypted = false;
  int markingPlaced = 0;
  std::vector<MarkEntry> marks;
  std::optional<MarkPage> markPage;
  void showMessage(const std::string& t) override { messages.push_back(t); }
  void showPage(MainPage p) override { pages.push_back(p); }
  void setStepCaption(const std::string& t) override { stepCaption = t; }
  void setControlEnabled(MainControl c, bool e) override { enabled[c] = e; }
  void placeMarkingPanels() override { ++markingPlaced; }
  void showMarkPage(MarkPage p) override { markPage = p; }
  void setVolumes(const std::vector<VolumeEntry>& v) override { volumes = v; }
  void selectVolume(int i) override { volume = i; }
  void setVolumesEnabled(bool on) override { volumesEnabled = on; }
  void setStandardPanelVisible(bool on) override { panel19 = on; }
  void showStandard(const std::string& html) override { standard = html; }
  void setMarkControlsVisible(bool on) override { markControls = on; }
  void setMarkButtonsEnabled(bool s, bool e) override { start = s, end = e; }
  void setMarks(const std::vector<MarkEntry>& m) override { marks = m; }
  void loadPricePage(const std::string& url) override { priceUrl = url; }
  bool encryptedMarkerShown() const override { return encrypted; }
};

// The signing frame: what it opened, stamped and was told; positions it reports in turn.
struct FakeFrame : IReviewFrame {
  std::string hint_, priceFile;
  std::vector<std::string> opened;
  std::vector<std::vector<std::string>> watermarks;
  int watermarkResult = 1;
  bool tools = true;
  int closes = 0;
  std::deque<std::pair<std::string, int>> positions;  // (text, page); empty: no position
  std::vector<std::string> shownPositions;
  void closeDocuments() override { ++closes; }
  bool currentPosition(std::string& position, int& page) override {
    if (positions.empty()) return false;
    position = positions.front().first;
    page = positions.front().second;
    positions.pop_front();
    return true;
  }
  void showPosition(const std::string& p) override { shownPositions.push_back(p); }
  void open(const std::string& f) override { opened.push_back(f); }
  std::string hint() const override { return hint_; }
  void setHint(const std::string& h) override { hint_ = h; }
  void enableSealTools(bool on) override { tools = on; }
  int waterMark(const std::string& f, const std::string& t1, const std::string& t2) override {
    watermarks.push_back({f, t1, t2});
    return watermarkResult;
  }
  void setPriceFile(const std::string& f) override { priceFile = f; }
};

// The page holding the project's frame: the frame it has (none by default), the authorities
// it was asked to prepare, how often it closed whatever frame there was.
struct FakeStepFrames : IStepFrames {
  IReviewFrame* frame = nullptr;
  std::vector<std::string> prepared;
  int anyClosed = 0;
  FakeStepFrames() = default;
  explicit FakeStepFrames(IReviewFrame* f) : frame(f) {}
  IReviewFrame* projectFrame() override { return frame; }
  void prepareProjectFrame(const Authority& ca) override { prepared.push_back(ca.code()); }
  void closeAnyFrame(const Authority&) override { ++anyClosed; }
};

// The price PDFs' hashes: each answer as set (none by default), every question recorded.
struct FakePriceHashes : IPriceHashes {
  bool checkResult = false, buildResult = false;
  std::vector<std::vector<std::string>> checked, built;  // (pdf, price file)
  bool checkPdfHash(const std::string& pdf, const std::string& price) override {
    checked.push_back({pdf, price});
    return checkResult;
  }
  bool buildPdfHash(const std::string& pdf, const std::string& price) override {
    built.push_back({pdf, price});
    return buildResult;
  }
};

// The review tree as uploads tell it of new files.
struct FakeReviewVolumes : IReviewVolumes {
  std::vector<std::string> unmapped;
  void unmapVolume(const std::string& requestId) override { unmapped.push_back(requestId); }
};

// The program's paths, the session and the server's policy of one supplier with one hosted package; the program
// folder and bid-document folder live in a temporary folder.
struct HostedPackage {
  testutil::TempDir dir;
  ProjectRow row;
  ProgramPaths paths{dir / "app"};  // bid-document root: dir / "bids"
  Session session;
  ServerPolicy policy;
  HostedPackage() {
    std::filesystem::create_directories(dir / "app" / "data");
    std::filesystem::create_directories(dir / "bids");
    paths.bidDocumentRoot = dir / "bids";
    session.supplierId = "SUP0001";
    session.accessToken = "TOKEN-SUP0001-7F3A";
    row.caption = "云平台项目";
    set(siPackageId, kPackageId);
    set(siCA, "HRPT");
    set(siUpdateVersion, "1");
    set(siSystemName, "政府采购云平台");
    set(siWaterMarking, "供应商水印");
    set(siRequestMethod, "1");
    set(siBidforId, "BF-77");
  }
  void set(ProjectSubItem i, std::string v) { row.subItems[static_cast<size_t>(i)] = std::move(v); }
  static constexpr const char* kPackageId = "PKG-HOSTED-01";
  static constexpr const char* kPackageKey = "SUP0001-PKG-HOSTED-01";
  static constexpr const char* kPackageName = "云平台项目(H-01)";
  // The package as the project list opens it: its bid folder is set by the workspace entry.
  quenby::OpenPackage opened() const {
    quenby::OpenPackage p;
    p.setIdentity(kPackageId, kPackageKey, dir / "app" / "data");
    p.setNames(kPackageName, {}, "");
    return p;
  }
  std::filesystem::path data(const std::string& ext) const { return dir / "app" / "data" / (kPackageKey + ext); }
  std::filesystem::path bidFolder() const { return dir / "bids" / kPackageName; }
};

// The reply as the server sends it: Base64 of the CP936 text.
inline std::string encodeReply(const std::string& utf8Json) {
  return common::base64Encode(common::utf8ToAnsi(utf8Json));
}

}  // namespace hostedtest
