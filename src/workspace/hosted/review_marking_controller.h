#pragma once
// The response step of the hosted workspace: every review item is mapped to one of the
// imported files (a volume) and page ranges of it are marked as the answer. The volume list,
// mapping, what selecting a review node shows, placing, listing and deleting marks, unmapping
// after a re-import, and the review tree's file (".treepsx"). No widgets: the main window's
// marking page implements IReviewView; the page holding the signing frame implements IStepFrames.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workspace/hosted/hosted_upload_controller.h"
#include "workspace/package/main_window_state.h"
#include "workspace/package/project_list_controller.h"

namespace quenby {

inline constexpr std::string_view kResponseBeforeUploadMessage = "此环节无法进入响应,请先进入上传文件";
inline constexpr std::string_view kEncryptedChangeMessage =
    "标书已经加密，要修改请先撤销加密！\r 撤销方法：在加密上按鼠标右键，点击”撤销加密“";
inline constexpr std::string_view kChooseVolumeMessage = "请选择相应分册进行对应！";
inline constexpr std::string_view kChooseReviewNodeMessage = "请先选择相应评审项节点！";
inline constexpr std::string_view kPartNotMappableMessage = "母项不允许对应，请选择相应评审子项！";
inline constexpr std::string_view kAlreadyMappedMessage = "该部分已经对应了此文件！";
inline constexpr std::string_view kEndBeforeStartMessage = "结束位置应大于开始位置！";
inline constexpr std::string_view kOverlappingMarkMessage = "此区间内已有标记！";
inline constexpr std::string_view kMarkStartPrefix = "开始页码：";
inline constexpr std::string_view kMarkEndPrefix = "结束页码：";
inline constexpr std::string_view kVolumePlaceholder = "请选择";

// Review-tree states.
inline constexpr int kReviewUnmarkedState = 0;
inline constexpr int kReviewMarkedState = 1;

struct VolumeEntry {
  std::string text;
  std::string data;  // requestId + "," + importedFileName; empty for "请选择" and groups
};

struct MarkEntry {
  std::string caption;   // "开始页码：" or "结束页码：" + position
  std::string position;  // the sub-item
};

enum class MarkPage { doc = 0, price = 1 };

class IReviewView {
 public:
  virtual ~IReviewView() = default;
  virtual void showMessage(const std::string& text) = 0;
  virtual void showPage(MainPage page) = 0;
  virtual void setStepCaption(const std::string& text) = 0;
  virtual void setControlEnabled(MainControl control, bool enabled) = 0;
  // The marking page: the signing host below the marks, the browser in its price page.
  virtual void placeMarkingPanels() = 0;
  virtual void showMarkPage(MarkPage page) = 0;  // nbyd
  // fcpdf
  virtual void setVolumes(const std::vector<VolumeEntry>& entries) = 0;
  virtual void selectVolume(int index) = 0;
  virtual void setVolumesEnabled(bool on) = 0;
  // Panel19 (volume list, standard, mark buttons and list)
  virtual void setStandardPanelVisible(bool on) = 0;
  virtual void showStandard(const std::string& html) = 0;  // WebBrowser3
  // BitBtn4, BitBtn5 and lvPagespsx
  virtual void setMarkControlsVisible(bool on) = 0;
  virtual void setMarkButtonsEnabled(bool start, bool end) = 0;
  virtual void setMarks(const std::vector<MarkEntry>& marks) = 0;
  // The embedded browser: "about:blank", then the address.
  virtual void loadPricePage(const std::string& url) = 0;
  virtual bool encryptedMarkerShown() const = 0;
  virtual void refresh() {}
};

class ReviewMarkingController : public IReviewVolumes {
 public:
  // The session's organisation goes into the watermark; the policy says whether the bid may be
  // encrypted from this step. appPath: "app" of ".treepsx"; empty: the running executable.
  ReviewMarkingController(IReviewView& view, MainWindowState& state, const Session& session, const ServerPolicy& policy,
                          IStepFrames& frames, IPriceHashes& hashes, std::string appPath = {});

  void btnSaasydxyClick();
  void FillVolumeList();
  // index: the selected entry of the volume list.
  void fcpdfChange(int index);
  void tvpsxChange(TreeNode* node);
  void BitBtn4Click();
  void BitBtn5Click();
  void lvPagespsxClick(int index);
  void MenuItem1Click(int index);
  void FillReviewMarkList(const std::string& marks);
  void unmapVolume(const std::string& requestId) override;
  // Another package opens: no volume, mark, pending start or review standard of this one stays.
  void clearWorkspace();

  void SaveReviewTree();
  // False when the file holds no node ("nil" shown). Throws TreeFileError.
  bool LoadReviewTree();

  const std::vector<VolumeEntry>& volumes() const { return volumes_; }
  const std::vector<MarkEntry>& marks() const { return marks_; }

 private:
  IReviewFrame* frame() const { return frames_.projectFrame(); }
  bool projectFrame() const { return w_.gCA.traits().sealReports; }
  void addVolumeEntries(const TreeNode& node);
  void mapNode(TreeNode& node, const std::string& path, const std::string& id, int index);
  int volumeIndexOf(const TRequest& r) const;
  std::string watermarkText(const std::string& prefix) const;
  void storeMarks(TreeNode& node);
  void endMarkRefused();

  IReviewView& view_;
  MainWindowState& w_;
  const Session& session_;
  const ServerPolicy& policy_;
  IStepFrames& frames_;
  IPriceHashes& hashes_;
  std::string appPath_;
  std::vector<VolumeEntry> volumes_;
  std::vector<MarkEntry> marks_;
  int selectedVolume_ = 0;
  std::string BjStart, BjEnd;
  int StartPage = 0, EndPage = 0;
};

}  // namespace quenby
