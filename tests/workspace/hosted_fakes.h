#pragma once
// A recording hosted-workspace view and a package set up in a temporary program folder.
#include <map>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/text.h"
#include "core/dm.h"
#include "support/testutil.h"
#include "workspace/hosted_workspace_controller.h"

namespace hostedtest {

using namespace quenby;

struct FakeHostedView : IHostedWorkspaceView {
  std::vector<std::string> messages;
  std::string stepCaption, title;
  std::map<MainControl, bool> visible, enabled;
  std::vector<MainPage> pages;
  int workspaceShown = 0;
  void showMessage(const std::string& t) override { messages.push_back(t); }
  void setStepCaption(const std::string& t) override { stepCaption = t; }
  void setApplicationTitle(const std::string& t) override { title = t; }
  void setControlVisible(MainControl c, bool v) override { visible[c] = v; }
  void setControlEnabled(MainControl c, bool e) override { enabled[c] = e; }
  void showPage(MainPage p) override { pages.push_back(p); }
  void showHostedWorkspace() override { ++workspaceShown; }
};

// DM of one supplier with one hosted package; the program folder and bid-document folder
// live in a temporary folder.
struct HostedPackage {
  testutil::TempDir dir;
  ProjectRow row;
  HostedPackage() {
    resetDM();
    DM.gAppPath = (dir / "app").string();
    std::filesystem::create_directories(dir / "app" / "data");
    std::filesystem::create_directories(dir / "bids");
    DM.gBidDocPath = (dir / "bids").string();
    DM.gSupplierId = "SUP0001";
    DM.token = "TOKEN-SUP0001-7F3A";
    DM.gPackageIdbak = "PKG-HOSTED-01";
    DM.gPackageId = "SUP0001-PKG-HOSTED-01";
    DM.gPackageName = "云平台项目(H-01)";
    row.caption = "云平台项目";
    set(siPackageId, DM.gPackageIdbak);
    set(siCA, "HRPT");
    set(siUpdateVersion, "1");
    set(siSystemName, "政府采购云平台");
    set(siWaterMarking, "供应商水印");
    set(siRequestMethod, "1");
    set(siBidforId, "BF-77");
  }
  void set(ProjectSubItem i, std::string v) { row.subItems[static_cast<size_t>(i)] = std::move(v); }
  ~HostedPackage() { resetDM(); }
  std::filesystem::path data(const std::string& ext) const { return dir / "app" / "data" / (DM.gPackageId + ext); }
  std::filesystem::path bidFolder() const { return dir / "bids" / DM.gPackageName; }
};

// The reply as the server sends it: Base64 of the CP936 text.
inline std::string encodeReply(const std::string& utf8Json) { return common::base64Encode(common::utf8ToAnsi(utf8Json)); }

}  // namespace hostedtest
