/*
 * Implements the seal application control over a PDF edited in place: seals and watermarks are
 * written into the document_ file itself, and SaveDocument only copies it elsewhere. Calls share
 * document_ (an absolute path), page_, the tool list and watermarkStopped_. Most operations call
 * requireDocument first and turn SealError into ControlCallFailed. StartSealOperation takes a seal
 * look from the key session or from the cloud phone flow, gets a position from the viewport or a
 * fallback, and hands it to stamp. The rewrite helpers receive *this and ask the user through
 * mayRewriteWhole.
 */
#include "platform/softca/soft_seal_application.h"

#include <algorithm>
#include <filesystem>

#include "common/json.h"
#include "platform/atomic_file.h"
#include "platform/private_folder.h"
#include "platform/softca/qr_picture.h"
#include "platform/softca/seal_steps.h"

namespace quenby::softca {

namespace fs = std::filesystem;

SoftSealApplication::SoftSealApplication(KeySession& session, CloudService cloud)
    : session_(session), cloud_(std::move(cloud)) {}

// A viewport attached after a document was opened is brought up to date with the tools and the
// page, with page_ raised to at least 1.
void SoftSealApplication::SetViewport(ISealViewport* viewport) {
  viewport_ = viewport;
  if (viewport_) {
    viewport_->SetTools(tools_);
    if (!document_.empty()) viewport_->ShowDocument(document_, std::max(page_, 1));
  }
}

// Only the creation event is raised here.
void SoftSealApplication::Connect(ISPApplicationEvents* events) {
  events_ = events;
  // The application exists from the start: its creation event follows at once.
  if (events_) events_->SPApplication1ApplicationCreate();
}

// Both add-ins are this same object, returned only for the exact progId; any other id gives null.
ISPDigitalSignature* SoftSealApplication::DigitalSignatureAddin(const std::string& progId) {
  return progId == "KingGrid.iWebPDF2015" ? this : nullptr;
}

IiWebPDFFun* SoftSealApplication::PdfFunAddin(const std::string& progId) {
  return progId == "KingGrid.iWebPDFFun" ? this : nullptr;
}

void SoftSealApplication::SetOptionSwitch(int, int) {}

// The folder ends with '/' so a caller can append a file name; an empty parent stays empty.
std::string SoftSealApplication::CurrentDocumentFolder() {
  if (document_.empty()) return {};
  std::string folder = fs::path(document_).parent_path().string();
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string SoftSealApplication::CurrentDocumentName() {
  return document_.empty() ? std::string() : fs::path(document_).filename().string();
}

void SoftSealApplication::Initialise(int) {}
void SoftSealApplication::ApplyToBuiltinTools(const std::string&, int) {}

// Throwing ControlCallFailed makes the frame's call fail instead of returning a value.
void SoftSealApplication::requireDocument() const {
  if (document_.empty()) throw ControlCallFailed("没有打开的文档");
}

// Messages go to the viewport when one is attached, otherwise to the session prompt.
void SoftSealApplication::message(const std::string& text) {
  if (viewport_)
    viewport_->ShowMessage(text);
  else
    session_.prompt().ShowMessage(text);
}

int SoftSealApplication::SealCount() {
  requireDocument();
  try {
    return countSeals(document_);
  } catch (const SealError& e) {
    throw ControlCallFailed(e.what());
  }
}

// Clearing watermarkStopped_ lets watermarks be tried again on the next document.
void SoftSealApplication::CloseDocument() {
  document_.clear();
  watermarkStopped_.clear();
  page_ = 0;
  if (viewport_) viewport_->ClearDocument();
}

// The page check runs before any state changes, so a file that fails leaves the previous document
// open. The stored path is absolute and normalised, which SaveDocument relies on when it compares
// paths.
void SoftSealApplication::OpenFile(const std::string& path) {
  try {
    if (pdfPageCount(path) < 1) throw SealError("PDF文件没有页面");
  } catch (const SealError& e) {
    throw ControlCallFailed(e.what());
  }
  document_ = fs::absolute(path).lexically_normal().string();
  watermarkStopped_.clear();
  page_ = 1;
  if (viewport_) viewport_->ShowDocument(document_, 1);
}

// A target equal to the open file after normalisation returns at once; any other target gets an
// atomic copy of the whole file.
void SoftSealApplication::SaveDocument(const std::string& path) {
  requireDocument();
  // Seals and watermarks are already in the file; saving elsewhere copies it.
  fs::path target = fs::absolute(path).lexically_normal();
  if (target == fs::path(document_)) return;
  auto bytes = readWholeFile(document_);
  if (!bytes) throw ControlCallFailed("文档无法读取: " + document_);
  try {
    writeFileAtomically(target, *bytes);
  } catch (const std::exception& e) {
    throw ControlCallFailed(e.what());
  }
}

// When a viewport is attached its page wins over page_.
int SoftSealApplication::CurrentPage() {
  if (document_.empty()) return 0;
  return viewport_ ? viewport_->CurrentPage() : page_;
}

// Clamps to 1 up to the page count: ShowPage(0) gives 1, and ShowPage(99) on a 5-page file gives
// 5. A count below 1 still allows page 1.
void SoftSealApplication::ShowPage(int page) {
  requireDocument();
  page = std::clamp(page, 1, std::max(1, PageCount()));
  page_ = page;
  if (viewport_) viewport_->GoToPage(page);
}

int SoftSealApplication::PageCount() {
  if (document_.empty()) return 0;
  try {
    return pdfPageCount(document_);
  } catch (const SealError& e) {
    throw ControlCallFailed(e.what());
  }
}

void SoftSealApplication::refreshTools() {
  if (viewport_) viewport_->SetTools(tools_);
}

// A repeated number adds a second entry: ToolEnabled reads the first match, while ToolClicked
// takes the caption of the last.
void SoftSealApplication::AddToolWithIcon(const std::string& number, const std::string& caption, int icon) {
  tools_.push_back({number, caption, "", icon, true});
  refreshTools();
}

void SoftSealApplication::AddToolWithPicture(const std::string& number, const std::string& caption,
                                             const std::string& pngBase64) {
  tools_.push_back({number, caption, pngBase64, 0, true});
  refreshTools();
}

// Numbers are matched whole by wrapping both the list and each number in ';', as in the FJCA
// reader.
void SoftSealApplication::EnableTools(const std::string& numbers, bool enable) {
  std::string list = ";" + numbers + ";";
  for (SealTool& t : tools_)
    if (list.find(";" + t.number + ";") != std::string::npos) t.enabled = enable;
  refreshTools();
}

bool SoftSealApplication::ToolEnabled(const std::string& number) const {
  for (const SealTool& t : tools_)
    if (t.number == number) return t.enabled;
  return false;
}

void SoftSealApplication::SetSealOption(const std::string&, const std::string&) {}

// Only SignByCalibrary is read: "1" selects key sealing, and any other value selects phone
// sealing.
void SoftSealApplication::SetSealParameter(const std::string& name, const std::string& value, int) {
  if (name == "SignByCalibrary") signByKey_ = value == "1";
}

bool SoftSealApplication::KeyInserted() { return session_.keyInserted(); }

void SoftSealApplication::PrepareSeal() {}
// Forces key sealing for the next StartSealOperation.
void SoftSealApplication::PrepareKeySeal() { signByKey_ = true; }

// Steps run in order: a transid for the join code, authorisation, a QR picture of action and
// authIdent, status polling while the viewport shows the code, then the result carrying the user
// name. Any failing step shows a message and returns nullopt; the look carries only the name.
std::optional<SealLook> SoftSealApplication::phoneSealLook() {
  using common::Json;
  if (!cloud_.configured()) {
    message("未配置手机签章服务，请使用介质盖章");
    return std::nullopt;
  }
  // A reply that is not valid JSON becomes an empty object instead of an exception, and the checks
  // below treat it as a failed step.
  auto ask = [this](const std::string& op, const char* name, const std::string& value) {
    Json body = Json::object();
    body.set(name, value);
    try {
      return Json::parse(cloud_.post(op, body));
    } catch (const common::JsonError&) {
      return Json::object();
    }
  };
  std::string transid = ask("transid", "joinCode", "1006").text("data.transid");
  if (transid.empty()) {
    message("手机签章服务连接失败");
    return std::nullopt;
  }
  Json auth = ask("auth", "transid", transid);
  if (auth.text("code") != "0000") {
    message(auth.text("msg").empty() ? "手机签章服务连接失败" : auth.text("msg"));
    return std::nullopt;
  }
  std::string state;
  bool shown = false;
  {
    // The folder lives only for this block, which covers both writing and showing the picture.
    PrivateFolder folder({}, "quenby-qr-");
    std::string picture = (folder.path() / "qrcode.bmp").string();
    try {
      writeQrBmp("{\"action\":\"" + auth.text("data.action") + "\",\"authIdent\":\"" + auth.text("data.authIdent") +
                     "\"}",
                 picture);
    } catch (const std::exception& e) {
      message(e.what());
      return std::nullopt;
    }
    // The viewport calls this as its poll; state keeps the last answer for the check after the
    // block.
    auto answered = [&] {
      state = ask("status", "transid", transid).text("data.state");
      return state == "approved" || state == "refused";
    };
    // Without a viewport nothing is shown, and the phone flow stops.
    shown = viewport_ && viewport_->ShowPhoneCode(picture, answered);
  }
  if (!shown) {
    message("无法显示二维码，不能手机扫码盖章");
    return std::nullopt;
  }
  if (state != "approved") {
    message(state == "refused" ? "手机端拒绝了授权，未盖章" : "手机端未授权，未盖章");
    return std::nullopt;
  }
  Json result = ask("result", "transid", transid);
  std::string name = result.text("data.userName");
  if (result.text("code") != "0000" || name.empty()) {
    message("获取授权结果失败!");
    return std::nullopt;
  }
  return SealLook{name, std::nullopt, ""};
}

// Fallback spot on the current page (at least 1), 100 in from the right edge and 130 below the
// top; a 595×842 page gives (495, 712).
PagePoint SoftSealApplication::defaultPosition() {
  int page = std::max(1, CurrentPage());
  auto size = pdfPageSize(document_, page);
  return {page, size.first - 100, size.second - 130};
}

// Mode 4 lists the seals, 0 seals across pages, 1 places a single seal; any other mode throws.
void SoftSealApplication::StartSealOperation(int mode) {
  requireDocument();
  if (mode == 4) {
    showSealList(document_, [this](const std::string& t) { message(t); });
    return;
  }
  if (mode != 0 && mode != 1) throw ControlCallFailed("不支持的签章操作");
  std::optional<SealLook> look = signByKey_ ? keySealLook(session_, [this](const std::string& t) { message(t); })
                                            : phoneSealLook();
  if (!look) return;
  // The path is captured by value so the callback can tell whether the document was closed or
  // replaced while a position was being picked.
  const std::string document = document_;
  auto done = [this, mode, document, look = *look](std::optional<PagePoint> at) {
    // The user may have closed or changed the document meanwhile.
    if (!at || document_ != document) return;
    // The key is checked again at stamping time, since picking the position may take a while.
    if (!keyStillSeals(session_, look, [this](const std::string& t) { message(t); })) return;
    stamp(mode, document, *at, look);
  };
  const char* hint = mode == 0 ? "请在页面上点击骑缝章的位置" : "请在页面上点击盖章位置";
  // If the viewport takes the request, done runs later from it. Otherwise a position set ahead in
  // nextPosition_, or the default, is used once and then cleared.
  if (viewport_ && viewport_->RequestPosition(hint, done)) return;
  PagePoint at = nextPosition_ ? *nextPosition_ : defaultPosition();
  nextPosition_.reset();
  done(at);
}

// Across-page mode uses only the y of the point. A declined rewrite ends the call silently, while
// a full disk or another seal error shows a message.
void SoftSealApplication::stamp(int mode, const std::string& document, const PagePoint& at, const SealLook& look) {
  try {
    if (mode == 0)
      placeSealAcrossPages(document, at.y, look, *this);
    else
      placeSeal(document, at, look, *this);
  } catch (const RewriteDeclined&) {
    return;
  } catch (const DiskFull& e) {
    message(e.what());
    return;
  } catch (const SealError& e) {
    message(std::string("盖章失败：") + e.what());
    return;
  }
  if (viewport_) viewport_->ShowDocument(document, std::max(1, at.page));
  // Reports the last seal's index, or 0 when counting fails.
  int index = 0;
  try {
    index = countSeals(document) - 1;
  } catch (const SealError&) {
  }
  if (events_) events_->SPApplication1AddSignature(index);
}

// When every tool is disabled, removal is refused just as placing a seal would be.
void SoftSealApplication::RemoveSealAt(const PagePoint& at) {
  if (document_.empty()) return;
  // Seals come off only where they may be put on: not in an encrypted project, not outside
  // the hosted seal step, not after the frame switched the tools off.
  if (std::none_of(tools_.begin(), tools_.end(), [](const SealTool& t) { return t.enabled; })) {
    message("当前不能撤销印章");
    return;
  }
  try {
    std::optional<std::string> id = sealAt(document_, at);
    if (!id) {
      message("此处没有电子印章");
      return;
    }
    removeSeal(document_, *id, *this);
  } catch (const RewriteDeclined&) {
    return;
  } catch (const DiskFull& e) {
    message(e.what());
    return;
  } catch (const SealError& e) {
    message(std::string("撤销印章失败：") + e.what());
    return;
  }
  if (viewport_) viewport_->ShowDocument(document_, std::max(1, at.page));
  // The removal event always reports index 0.
  if (events_) events_->SPApplication1DelSignature(0);
}

// Disabled or unknown numbers are ignored, and so are numbers that do not parse, since the event
// takes an int.
void SoftSealApplication::ToolClicked(const std::string& number) {
  if (!events_ || !ToolEnabled(number)) return;
  std::string caption;
  for (const SealTool& t : tools_)
    if (t.number == number) caption = t.caption;
  int n = 0;
  try {
    n = std::stoi(number);
  } catch (const std::exception&) {
    return;
  }
  events_->SPApplication1ToolsClick(n, caption);
}

// Unnamed parameters are ignored, and the opacity is fixed at 0.3. A declined rewrite, a full disk
// or a damaged page sets watermarkStopped_, which blocks further watermarks on this document.
// Other errors return false and leave later calls free to try again.
bool SoftSealApplication::AddTextWatermark(int firstPage, int lastPage, const std::string& text, double size, int,
                                           int angle, int, int, int verticalPlace, const std::string&, int, int, int) {
  if (document_.empty() || watermarkStopped_ == document_) return false;
  try {
    addWatermark(document_, firstPage, lastPage, text,
                 WatermarkStyle{size, static_cast<double>(angle), static_cast<double>(verticalPlace), 0.3}, *this);
  } catch (const RewriteDeclined&) {
    watermarkStopped_ = document_;
    return false;
  } catch (const DiskFull& e) {
    // The caller only learns that the watermark failed; the user reads why.
    watermarkStopped_ = document_;
    message(e.what());
    return false;
  } catch (const DamagedPage& e) {
    watermarkStopped_ = document_;
    message(e.what());
    return false;
  } catch (const SealError&) {
    return false;
  } catch (const std::runtime_error&) {
    return false;
  }
  if (viewport_) viewport_->ShowDocument(document_, std::max(1, CurrentPage()));
  return true;
}

// The rewrite helpers call this through *this, and the answer comes from the session prompt.
bool SoftSealApplication::mayRewriteWhole(const std::filesystem::path&, bool carriesSignature) {
  return askRewriteWhole(session_.prompt(), carriesSignature);
}

}  // namespace quenby::softca
