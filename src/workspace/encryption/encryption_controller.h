#pragma once
// Bid encryption as the user meets it: the two "标书加密" buttons, the hosted encryption panel,
// the classic and hosted pipelines and the undo ("撤销加密"), without widgets.
//
// A pipeline runs on a worker thread of its own, so the window stays responsive; one run at a
// time. Everything that belongs to the main thread (every message and dialog, the signing
// frame, the trees, the open package) is done there through the window's dispatcher while
// the worker waits. The window implements IEncryptView (called on the main thread only) and
// forwards its clicks to the handlers below (on the main thread).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/program_paths.h"
#include "core/server_policy.h"
#include "core/session.h"
#include "workspace/encryption/encryption_run.h"
#include "workspace/encryption/key_wrap.h"
#include "workspace/package/main_thread_dispatcher.h"
#include "workspace/package/main_window_state.h"
#include "workspace/package/package_shell.h"
#include "workspace/package/project_list.h"
#include "workspace/package/workflow.h"
#include "workspace/package/workspace_window.h"

namespace quenby {

inline constexpr std::string_view kEncryptCaption = "加密提示";
inline constexpr std::string_view kEncryptConfirmText =
    "请确定投标文件是否已盖章。选择“确定”则加密，选择“取消”则不加密！";
inline constexpr std::string_view kHostedNotInSealStep = "请到具体项目标书盖章界面进行加密!";
inline constexpr std::string_view kHostedEncryptStepCaption = "当前步骤:标书加密";
// The step panel behind the success message of either pipeline.
inline constexpr std::string_view kEncryptDoneStep = "加密完成";
inline constexpr std::string_view kDuplicateNameMessage = "两个不同的标书文件同名，加密后会相互覆盖：";

// "两个不同的标书文件同名，加密后会相互覆盖：\r\n" + first + "\r\n" + second +
// "\r\n请修改其中一个文件的名称后重新导入并加密！"
std::string duplicateDocumentMessage(const std::string& first, const std::string& second);

// What "打开文件所在位置" says when no file manager opened the folder: the path, to find by hand.
std::string fileLocationNotOpenedMessage(const std::string& file);

// The desktop's file manager, asked by "打开文件所在位置" to show the exported package.
class IFileLocationLauncher {
 public:
  virtual ~IFileLocationLauncher() = default;
  // Returns at once. When no file manager takes the file's folder, `notShown` follows on the
  // main thread with the reason, for the log.
  virtual void showFileLocation(const std::string& file, std::function<void(const std::string& why)> notShown) = 0;
};

// The package authority's signing frame as the encryption uses it.
class IEncryptFrame {
 public:
  virtual ~IEncryptFrame() = default;
  virtual IKeyFrame& keys() = 0;
  // "HRPT" and "FJCA_KT": the document carries a seal.
  virtual bool Is_Sign(const std::string& file) = 0;
  // Closes the frame's document and empties its hint.
  virtual void closeDocument() = 0;
  // The seal tools off after a successful run ("BJCA"/"FJCA": EnableTools("电子签章;批量验证;签章参数",
  // false); "HRPT"/"FJCA_KT": EnableToolsmenu(0)).
  virtual void disableSealTools() = 0;
};

// Controls the encryption shows, hides or disables.
enum class EncryptControl { imgEncrypt, ButtonEllipse, Pricesave, PriceSeal, ListView1 };

// The hosted encryption panel pnlJM_Saas.
struct EncryptPanel {
  std::string state;         // Label6: "已加密" or "未加密"
  bool encryptShown = true;  // JMNEW
  bool openShown = false;    // JMPath
  bool undoShown = false;    // CXJMNEW
  std::string path;          // jmoutpath
  bool pathEnabled = true;
  bool operator==(const EncryptPanel&) const = default;
};

class IEncryptView {
 public:
  virtual ~IEncryptView() = default;
  virtual void showMessage(const std::string& text) = 0;
  // OK and Cancel; true for OK.
  virtual bool confirm(const std::string& text, const std::string& caption) = 0;
  // Captioned with the application's title, warning icon, OK.
  virtual void showWarning(const std::string& text) = 0;
  // The encryption-method window, modal: the method chosen (kEncryKey or kEncryPhone), kEncryNone
  // when the window was closed without one.
  virtual std::string chooseEncryptionMethod() = 0;
  // The export-folder window, modal: the folder chosen; nullopt when none was.
  virtual std::optional<std::string> showExportFolderWindow() = 0;
  // Tool bars and page control disabled (true) or enabled again (false).
  virtual void setRunning(bool running) = 0;
  // The status bar's step panel.
  virtual void setStepText(const std::string& text) = 0;
  virtual void setProgress(int position, int maximum) = 0;
  virtual void setControlVisible(EncryptControl control, bool visible) = 0;
  virtual void setControlEnabled(EncryptControl control, bool enabled) = 0;
  // The encrypt button RightButton1 in the tool-tip background colour.
  virtual void highlightEncryptButton() = 0;
  // The hosted encryption page: caption "当前步骤:标书加密", attachment header hidden, the panel
  // shown, no seal-tree node selected, the document page in front.
  virtual void showHostedEncryptPage() = 0;
  virtual void setEncryptPanel(const EncryptPanel& panel) = 0;
};

struct EncryptEnvironment {
  // Default common::localNow() (package names, key information).
  std::function<common::LocalTime()> now;
  // Default common::programLog.
  std::function<void(std::string_view)> log;
  // Tests: a copy of the run is about to read its source (a document once it is open, a
  // package before it goes to the export folder).
  std::function<void(const std::string& source)> copying;
};

class EncryptionController {
 public:
  // workflows: what differs between the classic and the hosted package (the frame, the tree
  // that keeps the encrypted state, the quotation save, the seal step). paths: the program
  // folder, whose data folder holds the package's working files and "despath.ini". A run takes
  // copies of the session (the organisation names the bid) and of the server's policy (limits,
  // encryption method, required seals) when it starts, and of the shell's selected row; the
  // window's page decides whether a run may start. fileManager: where "打开文件所在位置" leads.
  EncryptionController(IEncryptView& view, MainWindowState& state, const ProgramPaths& paths, const Session& session,
                       const ServerPolicy& policy, IMainThreadDispatcher& dispatcher, EncryptEnvironment env,
                       Workflows& workflows, const IWorkspaceWindow& window, const IPackageShell& shell,
                       IFileLocationLauncher& fileManager);
  ~EncryptionController();  // a run still going is abandoned and waited for
  EncryptionController(const EncryptionController&) = delete;
  EncryptionController& operator=(const EncryptionController&) = delete;

  // ---- the window's events (main thread) ----
  void RightButton1Click();
  void JMNEWClick();
  void jmoutpathMouseDown();
  void JMPathClick();
  void N2Click();
  void CXJMNEWClick() { N2Click(); }

  // A pipeline is running.
  bool running() const { return runner_.running(); }
  // Waits until the run has ended (tests; closing).
  void waitForRun() { runner_.wait(); }
  const EncryptPanel& panel() const { return panel_; }

  // The pipelines themselves; false when a run is active already. The run reports on the
  // main thread through the view; `done` (main thread) follows its end.
  bool EncryptBidClassic(std::function<void()> done = {});
  bool EncryptBidSaas(std::function<void()> done = {});

  // The run on the worker (encryption_pipeline.h).
  class Run;
  friend class Run;

 private:
  void log(std::string_view text) const;
  bool startRun(bool hosted, std::function<void()> done);
  void updatePanel(const EncryptPanel& panel);
  // After every use of the button: the "HRPT" or "FJCA_KT" frame made anew.
  void recreateFrame();

  IEncryptView& view_;
  MainWindowState& w_;
  const ProgramPaths& paths_;
  const Session& session_;
  const ServerPolicy& policy_;
  IMainThreadDispatcher& dispatcher_;
  EncryptEnvironment env_;
  Workflows& workflows_;
  const IWorkspaceWindow& window_;
  const IPackageShell& shell_;
  IFileLocationLauncher& fileManager_;
  EncryptPanel panel_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  EncryptionRunner runner_;
};

}  // namespace quenby
