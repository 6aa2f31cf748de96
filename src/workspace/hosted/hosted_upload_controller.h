#pragma once
// The upload step of the hosted workspace: what selecting an upload-tree node shows, the
// import and deletion of response PDFs and attachments (copied into the bid folder under a
// new unique name), the classic deviation PDFs through the same buttons, and the upload tree
// saved to its file after every change. No widgets: the Qt window implements IUploadView and
// the page holding the signing frame implements IStepFrames.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/server_policy.h"
#include "core/session.h"
#include "workspace/hosted/pdf_import_check.h"  // the refusals every PDF import shows
#include "workspace/hosted/step_frames.h"
#include "workspace/package/file_copy.h"
#include "workspace/package/import_steps.h"
#include "workspace/package/main_window_state.h"
#include "workspace/package/tree_model.h"

namespace quenby {

inline constexpr std::string_view kWatermarkFailureMessage = "添加水印失败！导入文件失败";
inline constexpr std::string_view kDeviationReplaceQuestion =
    "偏离表PDF已经存在，重新上传将会替换原来的偏离表PDF，是否要重新上传?";
inline constexpr std::string_view kDeleteQuestion = "请确定是否删除。选择“确定”则删除，选择“取消”则不删除！";
inline constexpr std::string_view kDeleteCaption = "删除提示";
inline constexpr std::string_view kExtensionRefusedMessage = "该项不允许上传此后缀文件!";
inline constexpr std::string_view kNeedsSealSuffix = ":此项需要盖章";
inline constexpr std::string_view kQuotationPartCaption = "电子报价";

// What a click on the attachment's name says when no program opened the file: where it is,
// to open by hand.
std::string attachmentNotOpenedMessage(const std::string& file);
// "“" + chosen + "”导入失败，请检查系统设置的投标文件路径是否正确，或换个路径。"
std::string importFailedMessage(std::string_view chosen);
// "无法删除偏离表PDF文件：\r\n" + path + "\r\n请检查文件是否正确！"
std::string deviationDeleteFailedMessage(std::string_view path);

// The name of a copy in the bid folder: a new GUID without braces (upper-case, 36
// characters) followed by the chosen file's extension with its dot, case kept.
std::string newCopyName(const std::filesystem::path& chosen);
// bidFolder / name, or nullopt when there is no bid folder, or the name could step out of it
// or is no plain folder entry (empty, ".", "..", a separator, a NUL, control characters, too long).
std::optional<std::filesystem::path> bidFolderEntry(const std::filesystem::path& bidFolder, std::string_view name);
// True when ext (lower case, without dot; not empty) occurs in the item's accepted types.
bool attachmentTypeAccepted(std::string_view importedFileType, std::string_view extLower);

// The first opening of a price PDF in the frame: the PDF is checked against its quotation
// data file, watermarked and its hash stored; then the node points at it. Shared by the
// upload tree's bid-opening summary and the review tree's price-PDF nodes.
struct PricePdfStep {
  IUploadFrame* frame = nullptr;
  IPriceHashes& hashes;
  std::function<void()> save;  // the tree's file
  std::function<void(const std::string&)> showMessage;
  std::string text1, text2;  // watermark texts
};
// needWater: TBYL_Need_Water or FXBJ_Need_Water. False when a step stopped (message shown
// where the step has one).
bool preparePricePdf(TRequest& r, int& needWater, const std::string& pdf, const std::string& priceFile,
                     const PricePdfStep& step);
// Opens file in the frame unless it shows it already (hint), and sets the hint.
void openInFrame(IUploadFrame* f, const std::string& file);
// Closes the frame's documents and clears its hint.
void closeFrame(IUploadFrame* f);

enum class UploadButton { saasinpdf, saasdelpdf, affixup, affixdel };
enum class UploadPage { doc = 0, price = 1, affix = 2 };

class IUploadView {
 public:
  virtual ~IUploadView() = default;
  virtual void showMessage(const std::string& text) = 0;
  // OK/Cancel "删除提示" box; true for OK.
  virtual bool confirmDelete(const std::string& text, const std::string& caption) = 0;
  // Yes/No box captioned with the application title; true for Yes.
  virtual bool askYesNo(const std::string& text) = 0;
  // "PDF 格式投标文件 |*.pdf"; nullopt when cancelled.
  virtual std::optional<std::filesystem::path> choosePdf() = 0;
  // No filter; nullopt when cancelled.
  virtual std::optional<std::filesystem::path> chooseAttachment() = 0;
  virtual void setTreesEnabled(bool on) = 0;                // tvsaas and tv
  virtual void setNodeText(const std::string& text) = 0;    // nodetext
  virtual void setDocCaption(const std::string& text) = 0;  // LblBJCaption
  virtual void setAffixName(const std::string& text) = 0;   // affixname
  virtual void showUploadPage(UploadPage page) = 0;
  virtual void setButtonVisible(UploadButton button, bool visible) = 0;
  virtual bool encryptedMarkerShown() const = 0;  // imgEncrypt
  // Opens the file with the desktop's program for it and returns at once. When no program
  // takes it, `notOpened` follows on the main thread with the reason, for the log.
  virtual void openWithChooser(const std::string& file, std::function<void(const std::string& why)> notOpened) = 0;
  // Lets pending messages run and repaints the header.
  virtual void refresh() {}
};

// The review tree of the hosted workspace as an upload changes it.
class IReviewVolumes {
 public:
  virtual ~IReviewVolumes() = default;
  // A file imported anew: the review items answered in the one before lose their marks.
  virtual void unmapVolume(const std::string& requestId) = 0;
};

// The classic outline as its deviation items and its entry change it.
class IOutlineSelection {
 public:
  virtual ~IOutlineSelection() = default;
  // Selects the node and shows what it holds (tvChange).
  virtual void selectOutlineNode(TreeNode* node) = 0;
  // The outline's file.
  virtual void saveOutline() = 0;
};

// The copies an interrupted import left staged, brought into place at the opening of the
// package when the upload tree's file names them (an item's importedFileName whose bookMark is
// that name in the bid folder) and they are missing there. A tree that cannot be read names
// nothing (the cleanup then keeps the staging folders). Returns what moved; failures go to log.
size_t finishInterruptedUploads(const std::filesystem::path& uploadTree, const std::filesystem::path& bidFolder,
                                const std::function<void(std::string_view)>& log);

class HostedUploadController {
 public:
  // The hosted upload tree tells review of its imports; the classic deviation items live in
  // the outline. The one the controller does not serve is nullptr. The session's organisation
  // goes into the watermark; the policy limits a file's size.
  // copier makes the copies in the bid folder.
  HostedUploadController(IUploadView& view, MainWindowState& state, const Session& session, const ServerPolicy& policy,
                         IStepFrames& frames, IPriceHashes& hashes, IReviewVolumes* review, IOutlineSelection* outline,
                         IFileCopier& copier = systemFileCopier());

  void tvsaasChange(TreeNode* node);
  void saasinpdfClick();
  void saasdelpdfClick();
  void affixupClick();
  void affixdelClick();
  void affixnameClick();
  // Another package opens: no caption, attachment name or button of this one stays.
  void clearWorkspace();

  // Told each step of an import; nullptr: nobody.
  void setStepObserver(IImportSteps* steps) { steps_ = steps; }

  // "YYYY-MM-DD HH:nn:ss" now; the watermark texts.
  std::string watermarkText1() const;
  std::string watermarkText2() const;

 private:
  IUploadFrame* frame() const { return frames_.projectFrame(); }
  bool quotationSummary(TreeNode* node, IUploadFrame* f);
  bool sizeAllowed(const std::filesystem::path& chosen);
  // True (after the message) when the bid is encrypted.
  bool refusedWhileEncrypted();
  // The upload tree's file (".tree" of the open package).
  void save();
  // Saves the tree after an import into node and brings the staged copy into place under
  // target; when either fails, the node gets back its record and state (saved so), the copy
  // goes, and the failure is said (false); a failure of another kind than a full disk or a
  // name taken is thrown.
  bool listedAndInPlace(TreeNode* node, const TRequest& before, int stateBefore, StagedCopy& copy,
                        const std::filesystem::path& target, const std::string& chosen);
  void reached(ImportStep step, const std::string& storedName) {
    if (steps_) steps_->reached(step, storedName);
  }
  void importIntoUploadTree(TreeNode* node, const std::filesystem::path& chosen);
  void importIntoOutline(const std::filesystem::path& chosen);
  void deleteFromOutline();

  IUploadView& view_;
  MainWindowState& w_;
  const Session& session_;
  const ServerPolicy& policy_;
  IStepFrames& frames_;
  IPriceHashes& hashes_;
  IReviewVolumes* review_;
  IOutlineSelection* outline_;
  IFileCopier& copier_;
  IImportSteps* steps_ = nullptr;
  // Gone with the controller: an opener's late failure then finds no one to tell.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenby
